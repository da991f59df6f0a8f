// The headless dialog backend: control state, what a user can and cannot do, scripted and
// nested modal runs.
#include "platform/dialog/HeadlessDialog.h"

#include "platform/dialog/Dialog.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quorvane {

using namespace platform::dialog;

namespace {

DialogTemplate sampleTemplate(int32_t id) {
    DialogTemplate t;
    t.id = id;
    t.title = "Sample";
    t.fontName = "MS Sans Serif";
    t.width = 200;
    t.height = 100;
    t.controls = {
        {10, ControlKind::RadioButton, "A", 5, 5, 40, 10, styleGroupStart},
        {11, ControlKind::RadioButton, "B", 5, 15, 40, 10},
        {20, ControlKind::RadioButton, "C", 5, 25, 40, 10, styleGroupStart},
        {21, ControlKind::RadioButton, "D", 5, 35, 40, 10},
        {30, ControlKind::CheckBox, "Check", 60, 5, 40, 10},
        {40, ControlKind::Edit, "", 60, 20, 40, 12, styleDigitsOnly, 5},
        {41, ControlKind::Edit, "", 60, 35, 40, 12},
        {50, ControlKind::DropDownList, "", 110, 5, 60, 50},
        {60, ControlKind::PushButton, "Off", 110, 30, 40, 14, styleDisabled},
        {70, ControlKind::PushButton, "Nested", 110, 50, 40, 14},
        {idOk, ControlKind::DefaultPushButton, "OK", 150, 80, 40, 14},
        {idCancel, ControlKind::PushButton, "Cancel", 100, 80, 40, 14},
    };
    return t;
}

// Records every command and timer; OK ends with 1, Cancel with 0, 70 opens dialog 2.
struct RecordingProcedure : DialogProcedure {
    std::vector<std::string> calls;
    bool ignoreCancel = false;
    bool endInInit = false;
    int32_t nestedResult = -1;

    void onInit(Dialog& dialog) override {
        calls.push_back("init");
        if (endInInit) {
            dialog.endDialog(7);
        }
    }
    void onCommand(Dialog& dialog, int32_t id, int32_t notification) override {
        calls.push_back("command " + std::to_string(id) + "/" + std::to_string(notification));
        if (id == idOk) {
            dialog.endDialog(1);
        } else if (id == idCancel && !ignoreCancel) {
            dialog.endDialog(0);
        } else if (id == 70) {
            RecordingProcedure inner;
            nestedResult = runModal(sampleTemplate(2), inner, dialog.owner());
        }
    }
    void onTimer(Dialog&, uint32_t id) override { calls.push_back("timer " + std::to_string(id)); }
    void onDestroy(Dialog&) override { calls.push_back("destroy"); }
};

class HeadlessDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<HeadlessDialogBackend>();
        backend = owned.get();
        previous = installDialogBackend(std::move(owned));
    }
    void TearDown() override { installDialogBackend(std::move(previous)); }

    HeadlessDialogBackend* backend = nullptr;
    std::unique_ptr<DialogBackend> previous;
};

TEST_F(HeadlessDialogTest, RadioGroupsCheckBoxesEditsAndLists) {
    RecordingProcedure procedure;
    backend->whenOpened(1, [](HeadlessDialog& d) {
        d.checkButton(10, true);
        d.checkButton(20, true);
        EXPECT_TRUE(d.click(11));
        EXPECT_FALSE(d.isButtonChecked(10)) << "a click unchecks the rest of its group";
        EXPECT_TRUE(d.isButtonChecked(20)) << "the other group keeps its choice";
        d.checkButton(11, false);
        EXPECT_FALSE(d.isButtonChecked(10) || d.isButtonChecked(11));

        EXPECT_TRUE(d.click(30));
        EXPECT_TRUE(d.isButtonChecked(30));
        EXPECT_TRUE(d.click(30));
        EXPECT_FALSE(d.isButtonChecked(30));

        EXPECT_TRUE(d.typeText(40, "1a2b34567"));
        EXPECT_EQ(d.getItemText(40), "12345") << "digits only, at most five";
        d.setItemText(40, "abc");
        EXPECT_EQ(d.getItemText(40), "abc") << "the program may set any text";
        d.limitText(41, 3);
        EXPECT_TRUE(d.typeText(41, "hello"));
        EXPECT_EQ(d.getItemText(41), "hel");

        EXPECT_EQ(d.comboGetSelection(50), -1);
        EXPECT_EQ(d.comboAddString(50, "one"), 0);
        EXPECT_EQ(d.comboAddString(50, "two"), 1);
        EXPECT_EQ(d.comboAddString(40, "not a list"), -1);
        d.comboSetSelection(50, 5);
        EXPECT_EQ(d.comboGetSelection(50), -1);
        EXPECT_TRUE(d.chooseEntry(50, std::string_view("two")));
        EXPECT_EQ(d.comboGetSelection(50), 1);
        EXPECT_EQ(d.comboGetText(50, 0), "one");
        EXPECT_EQ(d.comboGetText(50, 2), "");
        EXPECT_FALSE(d.chooseEntry(50, 2));

        EXPECT_FALSE(d.click(60)) << "a disabled button cannot be clicked";
        d.enableItem(60, true);
        EXPECT_TRUE(d.click(60));
        EXPECT_FALSE(d.click(999));
        EXPECT_TRUE(d.pressEnter());
        EXPECT_TRUE(d.ended());
        EXPECT_FALSE(d.click(30)) << "an ended dialog takes no more input";
    });
    EXPECT_EQ(runModal(sampleTemplate(1), procedure, nullptr), 1);
    std::vector<std::string> expected = {
        "init",           "command 11/0", "command 30/0", "command 30/0", "command 40/768",
        "command 41/768", "command 50/1", "command 60/0", "command 1/0",  "destroy"};
    EXPECT_EQ(procedure.calls, expected);
}

TEST_F(HeadlessDialogTest, RunsEndWithoutHanging) {
    // No action: Escape closes the dialog.
    RecordingProcedure plain;
    EXPECT_EQ(runModal(sampleTemplate(1), plain, nullptr), 0);
    EXPECT_EQ(plain.calls.back(), "destroy");

    // A procedure that ignores Escape is ended with 0.
    RecordingProcedure stubborn;
    stubborn.ignoreCancel = true;
    EXPECT_EQ(runModal(sampleTemplate(1), stubborn, nullptr), 0);
    EXPECT_TRUE(backend->history().back().forced);

    // An end in onInit: never shown, the queued action is used up without running.
    RecordingProcedure early;
    early.endInInit = true;
    bool ran = false;
    backend->whenOpened(1, [&ran](HeadlessDialog&) { ran = true; });
    EXPECT_EQ(runModal(sampleTemplate(1), early, nullptr), 7);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(backend->history().back().shown);
    EXPECT_EQ(backend->pendingActions(1), 0u);
    std::vector<std::string> expected = {"init", "destroy"};
    EXPECT_EQ(early.calls, expected);
}

TEST_F(HeadlessDialogTest, TimersAndNestedDialogs) {
    RecordingProcedure procedure;
    backend->whenOpened(1, [this](HeadlessDialog& d) {
        EXPECT_FALSE(d.fireTimer(275)) << "no timer yet";
        d.setTimer(275, 2000);
        EXPECT_EQ(d.timerPeriod(275), 2000u);
        EXPECT_TRUE(d.fireTimer(275));
        d.killTimer(275);
        EXPECT_FALSE(d.fireTimer(275));

        backend->whenOpened(2, [this, &d](HeadlessDialog& inner) {
            EXPECT_EQ(backend->current(), &inner);
            EXPECT_FALSE(d.ended());
            inner.pressEnter();
        });
        EXPECT_TRUE(d.click(70));
        EXPECT_EQ(backend->current(), &d);
    });
    EXPECT_EQ(runModal(sampleTemplate(1), procedure, nullptr), 0);
    EXPECT_EQ(procedure.nestedResult, 1);
    ASSERT_EQ(backend->history().size(), 2u);
    EXPECT_EQ(backend->history()[0].templateId, 2) << "the inner dialog ends first";
    EXPECT_EQ(backend->history()[1].templateId, 1);
    EXPECT_EQ(procedure.calls[1], "timer 275");
}

} // namespace

} // namespace quorvane
