#pragma once
// The Qt backend of platform/dialog: a QDialog built from the template. Dialog units are turned
// into pixels with the dialog font's metrics (a horizontal unit is a quarter of the average
// character width, a vertical unit an eighth of the font's height); a font the platform lacks
// gives way to the default sans font at the same point size. Drop-down lists are QComboBoxes,
// icons come from the program's embedded ICON resources, Enter presses the default push
// button, Escape and the close box send the Cancel command, dialog timers are QTimers, and the
// modal run returns the value the procedure ended the dialog with.
//
// Runs on the Qt main thread; whoever runs the program creates the QApplication. A dialog
// opened while another is open is owned by it, so nested modal dialogs stack.

#include "platform/dialog/Dialog.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QDialog;
class QFont;
class QPixmap;
class QWidget;

namespace quorvane {

namespace platform::qt {

// The pixels of one dialog-unit base: x for four horizontal units, y for eight vertical ones.
struct DialogBaseUnits {
    int32_t x = 0;
    int32_t y = 0;
};
[[nodiscard]] DialogBaseUnits dialogBaseUnits(const QFont& font);

// The window flags of every dialog and message box: a title bar with a close box and nothing
// else, no minimise or maximise button.
void giveDialogWindowFlags(QWidget& dialog);

// The font a template asks for, or the default sans font at its point size.
[[nodiscard]] QFont dialogFont(const std::string& family, int32_t pointSize);

// An icon resource for a screen of the given device-pixel ratio: where the ratio is above 1 the
// icon drawn at twice the size, shown at the same size, so that it stays sharp; null when the
// program has no such icon.
[[nodiscard]] QPixmap iconPixmap(int32_t iconId, double devicePixelRatio);

// The widget of a control in a dialog this backend built (its objectName is "id<number>"), or
// null.
[[nodiscard]] QWidget* controlWidget(const QDialog& dialog, int32_t id);

class QtDialogBackend final : public dialog::DialogBackend {
public:
    // Finds the widget of a program window, so that a dialog opened for it is owned by it and
    // stays above it. Without one (or when it gives null) the active window owns the dialog.
    using OwnerWidget = std::function<QWidget*(window::Window*)>;
    // Runs once a dialog is on screen (tests: look at it, click it, end it).
    using OpenHook = std::function<void(QDialog&, dialog::Dialog&)>;

    explicit QtDialogBackend(OwnerWidget ownerWidget = {});

    // Queues a hook for the next opening of the dialog with this resource number.
    void whenOpened(int32_t templateId, OpenHook hook);

    int32_t runModal(const dialog::DialogTemplate& dialogTemplate,
                     dialog::DialogProcedure& procedure, window::Window* owner) override;

private:
    OwnerWidget ownerWidget_;
    std::map<int32_t, std::vector<OpenHook>> hooks_;
    std::vector<QDialog*> open_;
};

} // namespace platform::qt

} // namespace quorvane
