#pragma once
// The headless dialog backend: no widgets, only the state of every control, so that tests can
// drive a dialog as a user would (click by id, type, choose a list entry, press Enter or
// Escape, fire a timer) and read what the procedure put into it.
//
// A modal run cannot wait for a user, so a test says beforehand what to do when a dialog
// opens: whenOpened(templateId, action) queues one action for the next opening of that
// dialog. The run calls onInit, then the action, and then, if the dialog is still open, presses
// Escape for it; a procedure that still does not end is ended with 0, so no run ever hangs.
// Actions may open nested dialogs (a click whose command opens another dialog), which are
// served from the queue in the same way.

#include "platform/dialog/Dialog.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

namespace platform::dialog {

class HeadlessDialog final : public Dialog {
public:
    HeadlessDialog(const DialogTemplate& dialogTemplate, DialogProcedure& procedure,
                   window::Window* owner);
    HeadlessDialog(const HeadlessDialog&) = delete;
    HeadlessDialog& operator=(const HeadlessDialog&) = delete;

    // Dialog.
    [[nodiscard]] const DialogTemplate& dialogTemplate() const override { return template_; }
    [[nodiscard]] window::Window* owner() const override { return owner_; }
    void setCaption(std::string_view text) override { caption_ = text; }
    [[nodiscard]] std::string caption() const override { return caption_; }
    void setItemText(int32_t id, std::string_view text) override;
    [[nodiscard]] std::string getItemText(int32_t id) const override;
    void checkButton(int32_t id, bool checked) override;
    [[nodiscard]] bool isButtonChecked(int32_t id) const override;
    void enableItem(int32_t id, bool enabled) override;
    [[nodiscard]] bool isItemEnabled(int32_t id) const override;
    void limitText(int32_t id, int32_t limit) override;
    int32_t comboAddString(int32_t id, std::string_view text) override;
    void comboSetSelection(int32_t id, int32_t index) override;
    [[nodiscard]] int32_t comboGetSelection(int32_t id) const override;
    [[nodiscard]] int32_t comboCount(int32_t id) const override;
    [[nodiscard]] std::string comboGetText(int32_t id, int32_t index) const override;
    void setChartData(int32_t id, const ChartData& data) override;
    bool setTimer(uint32_t id, uint32_t periodMs) override;
    void killTimer(uint32_t id) override;
    void endDialog(int32_t result) override;

    // What a user can do. Each returns false, and does nothing, when the dialog has ended or the
    // control is missing, disabled or of the wrong kind.
    // A push button, check box (toggles) or radio button (checks it, unchecks its group).
    bool click(int32_t id);
    // Replaces an edit's text as typing would: a digits-only edit drops other characters and
    // the text limit drops what goes past it. Sends notifyTextChanged.
    bool typeText(int32_t id, std::string_view text);
    // Chooses a list entry by index or by its text; sends notifySelectionChanged.
    bool chooseEntry(int32_t id, int32_t index);
    bool chooseEntry(int32_t id, std::string_view text);
    // Enter: clicks the enabled default push button; without one, sends the idOk command.
    bool pressEnter();
    // Escape or the close box: sends the idCancel command.
    bool pressEscape();
    // One tick of a running timer.
    bool fireTimer(uint32_t id);

    // State for assertions.
    [[nodiscard]] bool ended() const { return ended_; }
    [[nodiscard]] int32_t result() const { return result_; }
    [[nodiscard]] int32_t textLimit(int32_t id) const;
    [[nodiscard]] bool timerRunning(uint32_t id) const { return timers_.count(id) != 0; }
    [[nodiscard]] uint32_t timerPeriod(uint32_t id) const;
    // What a chart control was last given; null for a control that is no chart.
    [[nodiscard]] const ChartData* chartData(int32_t id) const;

private:
    struct Control {
        const ControlTemplate* source = nullptr;
        std::string text;
        bool checked = false;
        bool enabled = true;
        int32_t limit = 0;
        int32_t radioGroup = -1;
        std::vector<std::string> entries;
        int32_t selection = -1;
        ChartData chart;
    };

    Control* find(int32_t id);
    const Control* find(int32_t id) const;
    Control* findKind(int32_t id, ControlKind kind);
    const Control* findKind(int32_t id, ControlKind kind) const;
    Control* usable(int32_t id);

    DialogTemplate template_;
    DialogProcedure& procedure_;
    window::Window* owner_;
    std::string caption_;
    std::vector<Control> controls_;
    std::map<uint32_t, uint32_t> timers_; // id -> period in ms
    bool ended_ = false;
    int32_t result_ = 0;
};

class HeadlessDialogBackend final : public DialogBackend {
public:
    using Action = std::function<void(HeadlessDialog&)>;

    // One record per finished run, in the order the runs ended.
    struct Record {
        int32_t templateId = 0;
        std::string caption; // as the procedure left it
        int32_t result = 0;
        bool shown = false;  // false when the procedure ended the dialog in onInit
        bool forced = false; // the procedure ignored Escape: the run ended it with 0
        window::Window* owner = nullptr;
    };

    // Queues an action for the next opening of the dialog with this resource number.
    void whenOpened(int32_t templateId, Action action);
    [[nodiscard]] size_t pendingActions(int32_t templateId) const;

    [[nodiscard]] const std::vector<Record>& history() const { return history_; }
    // The innermost open dialog, or null.
    [[nodiscard]] HeadlessDialog* current() const;

    int32_t runModal(const DialogTemplate& dialogTemplate, DialogProcedure& procedure,
                     window::Window* owner) override;

private:
    std::map<int32_t, std::deque<Action>> actions_;
    std::vector<HeadlessDialog*> open_;
    std::vector<Record> history_;
};

} // namespace platform::dialog

} // namespace quorvane
