#include "settings/StartDialog.h"

#include "base/RandomSource.h"
#include "platform/threads/Threads.h"

#include <string>

namespace quorvane {

namespace settings {

using namespace platform::dialog;

namespace {

// A seed has at most ten digits (4294967295).
constexpr int32_t seedDigitsMax = 10;

class StartProcedure final : public DialogProcedure {
public:
    StartChoice choice;

    void onInit(Dialog& dialog) override {
        // Built on the first run and kept to the end of the process: it makes sure the shared
        // generator has been seeded, so lastSeed has a value to suggest.
        static RandomSource source;
        dialog.setItemText(idSeedField, std::to_string(source.lastSeed()));
    }

    void onCommand(Dialog& dialog, int32_t id, int32_t notification) override {
        if (notification != notifyClicked) {
            return;
        }
        switch (id) {
        case idStartRandomly:
            choice = {1, platform::threads::tickCount()};
            dialog.endDialog(1);
            break;
        case idStartWithSeed:
            choice = {1, parseSeed(dialog.getItemText(idSeedField))};
            dialog.endDialog(1);
            break;
        case idCancel:
            choice = {};
            dialog.endDialog(0);
            break;
        }
    }
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

DialogTemplate startDialogTemplate() {
    DialogTemplate t;
    t.id = startDialogId;
    t.title = "How would you like to start?";
    t.fontName = "MS Sans Serif";
    t.pointSize = 8;
    t.width = 250;
    t.height = 31;
    // The field comes first so that it has the focus when the dialog opens: the suggested seed
    // is selected, typing replaces it, and Enter starts with it.
    t.controls = {
        {idSeedField, ControlKind::Edit, "", 166, 9, 77, 13, styleDigitsOnly, seedDigitsMax},
        {idStartRandomly, ControlKind::PushButton, "Start randomly", 7, 8, 74, 15},
        {idStartWithSeed, ControlKind::DefaultPushButton, "Start with seed", 86, 8, 74, 15},
    };
    return t;
}

uint32_t parseSeed(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    if (begin == end) {
        return 0;
    }
    uint64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > UINT32_MAX) {
            return 0;
        }
    }
    return static_cast<uint32_t>(value);
}

StartChoice chooseStart(platform::window::Window* owner) {
    StartProcedure procedure;
    int32_t result = runModal(startDialogTemplate(), procedure, owner);
    StartChoice choice = procedure.choice;
    if (result != 1) {
        choice = {};
    }
    return choice;
}

void applyStartChoice(const StartChoice& choice) {
    if (choice.result == 1) {
        RandomSource::seed(choice.seed);
    }
}

int32_t runStartDialog(platform::window::Window* owner) {
    StartChoice choice = chooseStart(owner);
    applyStartChoice(choice);
    return choice.result;
}

} // namespace settings

} // namespace quorvane
