#include "platform/dialog/HeadlessDialog.h"

#include <cctype>

namespace quorvane {

namespace platform::dialog {

HeadlessDialog::HeadlessDialog(const DialogTemplate& dialogTemplate, DialogProcedure& procedure,
                               window::Window* owner)
    : template_(dialogTemplate), procedure_(procedure), owner_(owner),
      caption_(dialogTemplate.title) {
    controls_.reserve(template_.controls.size());
    int32_t group = -1;
    int32_t groups = 0;
    for (const ControlTemplate& source : template_.controls) {
        Control control;
        control.source = &source;
        control.text = source.text;
        control.enabled = (source.style & styleDisabled) == 0;
        control.limit = source.textLimit;
        if (source.kind == ControlKind::RadioButton) {
            if ((source.style & styleGroupStart) != 0 || group < 0) {
                group = groups++;
            }
            control.radioGroup = group;
        }
        controls_.push_back(std::move(control));
    }
}

HeadlessDialog::Control* HeadlessDialog::find(int32_t id) {
    if (id == idStatic) {
        return nullptr;
    }
    for (Control& control : controls_) {
        if (control.source->id == id) {
            return &control;
        }
    }
    return nullptr;
}

const HeadlessDialog::Control* HeadlessDialog::find(int32_t id) const {
    return const_cast<HeadlessDialog*>(this)->find(id);
}

HeadlessDialog::Control* HeadlessDialog::findKind(int32_t id, ControlKind kind) {
    Control* control = find(id);
    return control != nullptr && control->source->kind == kind ? control : nullptr;
}

const HeadlessDialog::Control* HeadlessDialog::findKind(int32_t id, ControlKind kind) const {
    return const_cast<HeadlessDialog*>(this)->findKind(id, kind);
}

HeadlessDialog::Control* HeadlessDialog::usable(int32_t id) {
    Control* control = find(id);
    return !ended_ && control != nullptr && control->enabled ? control : nullptr;
}

void HeadlessDialog::setItemText(int32_t id, std::string_view text) {
    if (Control* control = find(id)) {
        control->text = text;
    }
}

std::string HeadlessDialog::getItemText(int32_t id) const {
    const Control* control = find(id);
    return control != nullptr ? control->text : std::string();
}

void HeadlessDialog::checkButton(int32_t id, bool checked) {
    Control* control = find(id);
    if (control == nullptr) {
        return;
    }
    ControlKind kind = control->source->kind;
    if (kind == ControlKind::CheckBox) {
        control->checked = checked;
    } else if (kind == ControlKind::RadioButton) {
        if (checked) {
            for (Control& other : controls_) {
                if (other.radioGroup == control->radioGroup) {
                    other.checked = false;
                }
            }
        }
        control->checked = checked;
    }
}

bool HeadlessDialog::isButtonChecked(int32_t id) const {
    const Control* control = find(id);
    return control != nullptr && control->checked;
}

void HeadlessDialog::enableItem(int32_t id, bool enabled) {
    if (Control* control = find(id)) {
        control->enabled = enabled;
    }
}

bool HeadlessDialog::isItemEnabled(int32_t id) const {
    const Control* control = find(id);
    return control != nullptr && control->enabled;
}

void HeadlessDialog::limitText(int32_t id, int32_t limit) {
    if (Control* control = findKind(id, ControlKind::Edit)) {
        control->limit = limit;
    }
}

int32_t HeadlessDialog::textLimit(int32_t id) const {
    const Control* control = findKind(id, ControlKind::Edit);
    return control != nullptr ? control->limit : 0;
}

void HeadlessDialog::setChartData(int32_t id, const ChartData& data) {
    if (Control* control = findKind(id, ControlKind::Chart)) {
        control->chart = data;
    }
}

const ChartData* HeadlessDialog::chartData(int32_t id) const {
    const Control* control = findKind(id, ControlKind::Chart);
    return control != nullptr ? &control->chart : nullptr;
}

int32_t HeadlessDialog::comboAddString(int32_t id, std::string_view text) {
    Control* control = findKind(id, ControlKind::DropDownList);
    if (control == nullptr) {
        return -1;
    }
    control->entries.emplace_back(text);
    return static_cast<int32_t>(control->entries.size()) - 1;
}

void HeadlessDialog::comboSetSelection(int32_t id, int32_t index) {
    Control* control = findKind(id, ControlKind::DropDownList);
    if (control == nullptr) {
        return;
    }
    bool inRange = index >= 0 && index < static_cast<int32_t>(control->entries.size());
    control->selection = inRange ? index : -1;
}

int32_t HeadlessDialog::comboGetSelection(int32_t id) const {
    const Control* control = findKind(id, ControlKind::DropDownList);
    return control != nullptr ? control->selection : -1;
}

int32_t HeadlessDialog::comboCount(int32_t id) const {
    const Control* control = findKind(id, ControlKind::DropDownList);
    return control != nullptr ? static_cast<int32_t>(control->entries.size()) : 0;
}

std::string HeadlessDialog::comboGetText(int32_t id, int32_t index) const {
    const Control* control = findKind(id, ControlKind::DropDownList);
    if (control == nullptr || index < 0 || index >= static_cast<int32_t>(control->entries.size())) {
        return {};
    }
    return control->entries[static_cast<size_t>(index)];
}

bool HeadlessDialog::setTimer(uint32_t id, uint32_t periodMs) {
    timers_[id] = periodMs;
    return true;
}

void HeadlessDialog::killTimer(uint32_t id) {
    timers_.erase(id);
}

uint32_t HeadlessDialog::timerPeriod(uint32_t id) const {
    auto it = timers_.find(id);
    return it != timers_.end() ? it->second : 0;
}

void HeadlessDialog::endDialog(int32_t result) {
    if (!ended_) {
        ended_ = true;
        result_ = result;
    }
}

bool HeadlessDialog::click(int32_t id) {
    Control* control = usable(id);
    if (control == nullptr) {
        return false;
    }
    switch (control->source->kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
        break;
    case ControlKind::CheckBox:
        control->checked = !control->checked;
        break;
    case ControlKind::RadioButton:
        checkButton(id, true);
        break;
    case ControlKind::GroupBox:
    case ControlKind::StaticText:
    case ControlKind::Edit:
    case ControlKind::DropDownList:
    case ControlKind::Icon:
    case ControlKind::Chart:
        return false;
    }
    procedure_.onCommand(*this, id, notifyClicked);
    return true;
}

bool HeadlessDialog::typeText(int32_t id, std::string_view text) {
    Control* control = usable(id);
    if (control == nullptr || control->source->kind != ControlKind::Edit) {
        return false;
    }
    bool digitsOnly = (control->source->style & styleDigitsOnly) != 0;
    std::string typed;
    for (char c : text) {
        if (digitsOnly && std::isdigit(static_cast<unsigned char>(c)) == 0) {
            continue;
        }
        if (control->limit > 0 && static_cast<int32_t>(typed.size()) >= control->limit) {
            break;
        }
        typed.push_back(c);
    }
    control->text = typed;
    procedure_.onCommand(*this, id, notifyTextChanged);
    return true;
}

bool HeadlessDialog::chooseEntry(int32_t id, int32_t index) {
    Control* control = usable(id);
    if (control == nullptr || control->source->kind != ControlKind::DropDownList || index < 0 ||
        index >= static_cast<int32_t>(control->entries.size())) {
        return false;
    }
    control->selection = index;
    procedure_.onCommand(*this, id, notifySelectionChanged);
    return true;
}

bool HeadlessDialog::chooseEntry(int32_t id, std::string_view text) {
    const Control* control = findKind(id, ControlKind::DropDownList);
    if (control == nullptr) {
        return false;
    }
    for (size_t i = 0; i < control->entries.size(); ++i) {
        if (control->entries[i] == text) {
            return chooseEntry(id, static_cast<int32_t>(i));
        }
    }
    return false;
}

bool HeadlessDialog::pressEnter() {
    if (ended_) {
        return false;
    }
    for (const Control& control : controls_) {
        if (control.source->kind == ControlKind::DefaultPushButton) {
            return click(control.source->id);
        }
    }
    procedure_.onCommand(*this, idOk, notifyClicked);
    return true;
}

bool HeadlessDialog::pressEscape() {
    if (ended_) {
        return false;
    }
    procedure_.onCommand(*this, idCancel, notifyClicked);
    return true;
}

bool HeadlessDialog::fireTimer(uint32_t id) {
    if (ended_ || timers_.count(id) == 0) {
        return false;
    }
    procedure_.onTimer(*this, id);
    return true;
}

void HeadlessDialogBackend::whenOpened(int32_t templateId, Action action) {
    actions_[templateId].push_back(std::move(action));
}

size_t HeadlessDialogBackend::pendingActions(int32_t templateId) const {
    auto it = actions_.find(templateId);
    return it != actions_.end() ? it->second.size() : 0;
}

HeadlessDialog* HeadlessDialogBackend::current() const {
    return open_.empty() ? nullptr : open_.back();
}

int32_t HeadlessDialogBackend::runModal(const DialogTemplate& dialogTemplate,
                                        DialogProcedure& procedure, window::Window* owner) {
    HeadlessDialog dialog(dialogTemplate, procedure, owner);
    open_.push_back(&dialog);

    Action action;
    auto queued = actions_.find(dialogTemplate.id);
    if (queued != actions_.end() && !queued->second.empty()) {
        action = std::move(queued->second.front());
        queued->second.pop_front();
    }

    Record record;
    record.templateId = dialogTemplate.id;
    record.owner = owner;
    procedure.onInit(dialog);
    record.shown = !dialog.ended();
    if (record.shown) {
        if (action) {
            action(dialog);
        }
        dialog.pressEscape();
        if (!dialog.ended()) {
            record.forced = true;
            dialog.endDialog(0);
        }
    }
    procedure.onDestroy(dialog);
    open_.pop_back();

    record.caption = dialog.caption();
    record.result = dialog.result();
    history_.push_back(record);
    return dialog.result();
}

} // namespace platform::dialog

} // namespace quorvane
