#pragma once
// Modal dialogs and their controls, in the Windows model: a dialog template names
// the dialog's title, font and size and lists its controls (id, kind, text, position in dialog
// units, style); a dialog procedure reacts to the dialog's life (init, command, timer,
// destroy) and works the controls through the classic calls on a dialog handle. runModal
// shows a dialog built from a template and returns the value the procedure ended it with.
//
// Dialog units keep a layout independent of the font: a horizontal unit is a quarter of the
// font's average character width, a vertical unit an eighth of its height.
//
// The backend is installable: the Qt and Win32 ones build real controls, the headless one keeps
// the state of every control so that tests can click, type, choose and fire timers by id. A modal
// dialog may open another modal dialog over itself from any of its procedure's calls.

#include "platform/dialog/Chart.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

namespace platform::window {
class Window;
}

namespace platform::dialog {

// The command ids of the two standard buttons. Enter without a default button sends idOk;
// Escape and the close box send idCancel.
constexpr int32_t idOk = 1;
constexpr int32_t idCancel = 2;
// The id of controls nobody addresses (labels, frames, icons).
constexpr int32_t idStatic = -1;

enum class ControlKind {
    PushButton,
    DefaultPushButton, // the button Enter presses
    CheckBox,
    RadioButton, // one group runs from a styleGroupStart radio to the next
    GroupBox,
    StaticText,
    Edit,
    DropDownList, // a combo box that only offers its list; the height is the open list's
    Icon,         // an icon resource of the program, shown at its own size
    Chart,        // lines over an x axis with a legend (platform/dialog/Chart.h)
};

// Style flags of a control.
enum ControlStyle : uint32_t {
    styleNone = 0,
    styleDisabled = 1u << 0,
    styleGroupStart = 1u << 1,  // radio button: the first of its group
    styleAlignRight = 1u << 2,  // static text
    styleAlignCentre = 1u << 3, // static text; a group box's title
    styleDigitsOnly = 1u << 4,  // edit: typing accepts digits only
};

// Notification codes of a command.
enum Notification : int32_t {
    notifyClicked = 0,          // a button, check box or radio button was clicked
    notifySelectionChanged = 1, // the user chose another entry of a drop-down list
    notifyTextChanged = 0x300,  // the user changed the text of an edit
};

struct ControlTemplate {
    int32_t id = idStatic;
    ControlKind kind = ControlKind::StaticText;
    std::string text;
    int32_t x = 0, y = 0, width = 0, height = 0; // dialog units
    uint32_t style = styleNone;
    int32_t textLimit = 0; // edit: characters at most, 0 = no limit beyond the platform's
    int32_t iconId = 0;    // icon: the ICON resource's number
};

struct DialogTemplate {
    int32_t id = 0; // the dialog's resource number, e.g. 2003
    std::string title;
    std::string fontName;
    int32_t pointSize = 8;
    int32_t width = 0, height = 0; // dialog units
    std::vector<ControlTemplate> controls;

    [[nodiscard]] const ControlTemplate* control(int32_t controlId) const;
};

// The handle of an open dialog. Calls naming a control the dialog lacks, or a control of
// another kind, do nothing and read as empty, unchecked or disabled.
class Dialog {
public:
    virtual ~Dialog() = default;

    [[nodiscard]] virtual const DialogTemplate& dialogTemplate() const = 0;
    // The window the dialog was opened for; may be null.
    [[nodiscard]] virtual window::Window* owner() const = 0;

    virtual void setCaption(std::string_view text) = 0;
    [[nodiscard]] virtual std::string caption() const = 0;

    // The text of a control: a label, a button's or group's title, an edit's contents.
    virtual void setItemText(int32_t id, std::string_view text) = 0;
    [[nodiscard]] virtual std::string getItemText(int32_t id) const = 0;

    // Check boxes and radio buttons. Checking a radio button unchecks the rest of its group.
    virtual void checkButton(int32_t id, bool checked) = 0;
    [[nodiscard]] virtual bool isButtonChecked(int32_t id) const = 0;

    virtual void enableItem(int32_t id, bool enabled) = 0;
    [[nodiscard]] virtual bool isItemEnabled(int32_t id) const = 0;

    // Edits: the most characters the user may type.
    virtual void limitText(int32_t id, int32_t limit) = 0;

    // Drop-down lists. comboAddString returns the new entry's index (-1 when id is no list);
    // a selection of -1 is none.
    virtual int32_t comboAddString(int32_t id, std::string_view text) = 0;
    virtual void comboSetSelection(int32_t id, int32_t index) = 0;
    [[nodiscard]] virtual int32_t comboGetSelection(int32_t id) const = 0;
    [[nodiscard]] virtual int32_t comboCount(int32_t id) const = 0;
    // The entry's text; empty when there is no such entry.
    [[nodiscard]] virtual std::string comboGetText(int32_t id, int32_t index) const = 0;

    // Chart controls: replaces what the chart shows.
    virtual void setChartData(int32_t /*id*/, const ChartData& /*data*/) {}

    // Timers call the procedure's onTimer with the id every period until killed.
    virtual bool setTimer(uint32_t id, uint32_t periodMs) = 0;
    virtual void killTimer(uint32_t id) = 0;

    // Ends the modal run with result once the current procedure call returns. Allowed in onInit:
    // the dialog then closes without being shown.
    virtual void endDialog(int32_t result) = 0;
};

// What a dialog does. Every call runs on the user-interface thread.
class DialogProcedure {
public:
    virtual ~DialogProcedure() = default;
    virtual void onInit(Dialog&) {}
    virtual void onCommand(Dialog&, int32_t /*id*/, int32_t /*notification*/) {}
    virtual void onTimer(Dialog&, uint32_t /*id*/) {}
    // The dialog is going: its timers die with it.
    virtual void onDestroy(Dialog&) {}
};

class DialogBackend {
public:
    virtual ~DialogBackend() = default;
    virtual int32_t runModal(const DialogTemplate& dialogTemplate, DialogProcedure& procedure,
                             window::Window* owner) = 0;
};

// Runs the dialog through the installed backend until its procedure ends it. A dialog opened
// while another is open is owned by that one. Without an installed backend a headless one runs
// it: the dialog opens, gets Escape and closes.
int32_t runModal(const DialogTemplate& dialogTemplate, DialogProcedure& procedure,
                 window::Window* owner);

// Installs a backend; returns the one it replaces.
std::unique_ptr<DialogBackend> installDialogBackend(std::unique_ptr<DialogBackend> backend);

} // namespace platform::dialog

} // namespace quorvane
