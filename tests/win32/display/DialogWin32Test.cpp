// The system's own dialogs built from the portable templates: every kind of control as the
// right window class and style at its place in dialog units, the portable calls working those
// windows, the user's commands reaching the procedure (and the program's own changes not), and
// modal runs that end in onInit, nest, and close from the close box.
#include "platform/win32/DialogWin32.h"

#include "platform/dialog/Dialog.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

namespace quorvane {

namespace {

using namespace platform::dialog;
using platform::win32::openDialogWindow;
using platform::win32::Win32DialogBackend;

constexpr int32_t radioA = 10, radioB = 11, radioC = 12, check = 20, button = 30, edit = 40,
                  digits = 41, list = 50, label = 60, chart = 70, frame = 80, icon = 90;

DialogTemplate everyKind() {
    DialogTemplate t;
    t.id = 901;
    t.title = "Every kind";
    t.fontName = "A face no system has";
    t.pointSize = 8;
    t.width = 200;
    t.height = 150;
    t.controls = {
        {frame, ControlKind::GroupBox, "Frame", 2, 2, 120, 60, styleAlignCentre},
        {radioA, ControlKind::RadioButton, "&A", 8, 12, 40, 10, styleGroupStart},
        {radioB, ControlKind::RadioButton, "B", 8, 24, 40, 10},
        {radioC, ControlKind::RadioButton, "C", 8, 36, 40, 10, styleGroupStart},
        {check, ControlKind::CheckBox, "Check", 60, 12, 50, 10},
        {button, ControlKind::PushButton, "Push", 60, 30, 40, 14, styleDisabled},
        {edit, ControlKind::Edit, "", 8, 70, 80, 12, styleNone, 5},
        {digits, ControlKind::Edit, "", 100, 70, 40, 12, styleDigitsOnly},
        {list, ControlKind::DropDownList, "", 8, 90, 80, 60},
        {label, ControlKind::StaticText, "Right", 100, 90, 40, 8, styleAlignRight},
        {chart, ControlKind::Chart, "", 130, 2, 60, 50},
        {icon, ControlKind::Icon, "", 150, 60, 0, 0, styleNone, 0, 139},
        {idOk, ControlKind::DefaultPushButton, "OK", 150, 130, 40, 14},
    };
    return t;
}

// A procedure that records what reaches it and ends with what it is told.
struct Recorder final : DialogProcedure {
    std::function<void(Dialog&)> init;
    std::vector<std::pair<int32_t, int32_t>> commands;
    int destroys = 0;
    int32_t endWith = 7;

    void onInit(Dialog& dialog) override {
        if (init) {
            init(dialog);
        }
    }
    void onCommand(Dialog& dialog, int32_t id, int32_t notification) override {
        commands.emplace_back(id, notification);
        if (id == idCancel) {
            dialog.endDialog(endWith);
        }
    }
    void onDestroy(Dialog&) override { ++destroys; }
};

std::string className(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

RECT inDialog(HWND dialog, HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

TEST(DialogWin32, EveryKindOfControlIsTheSystemsOwnAtItsPlaceInDialogUnits) {
    Win32DialogBackend backend;
    const DialogTemplate t = everyKind();
    bool hooked = false;
    backend.whenOpened(t.id, [&](HWND window, Dialog& dialog) {
        hooked = true;
        struct Expected {
            int32_t id;
            const char* windowClass;
            DWORD style;
        };
        const Expected expected[] = {
            {frame, "Button", BS_GROUPBOX | BS_CENTER},
            {radioA, "Button", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
            {radioB, "Button", BS_AUTORADIOBUTTON},
            {radioC, "Button", BS_AUTORADIOBUTTON | WS_GROUP},
            {check, "Button", BS_AUTOCHECKBOX | WS_TABSTOP},
            {button, "Button", WS_DISABLED},
            {edit, "Edit", WS_TABSTOP},
            {digits, "Edit", ES_NUMBER},
            {list, "ComboBox", CBS_DROPDOWNLIST},
            {label, "Static", SS_RIGHT},
            {chart, "QuorvaneChart", 0},
            {icon, "Static", SS_ICON},
            {idOk, "Button", BS_DEFPUSHBUTTON},
        };
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.id);
            HWND control = GetDlgItem(window, e.id);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(className(control), e.windowClass);
            const DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
            EXPECT_EQ(style & e.style, e.style);
            if (e.id != icon && e.id != radioA && e.id != radioB && e.id != check) {
                // The system maps the place and the size each on its own.
                const ControlTemplate& source = *t.control(e.id);
                RECT place{source.x, source.y, source.width, source.height};
                MapDialogRect(window, &place);
                const RECT actual = inDialog(window, control);
                EXPECT_EQ(actual.left, place.left);
                EXPECT_EQ(actual.top, place.top);
                // Combo boxes take the height of their closed field; the rest their own.
                if (e.id != list) {
                    EXPECT_EQ(actual.right - actual.left, place.right);
                    EXPECT_EQ(actual.bottom - actual.top, place.bottom);
                }
            }
        }
        HICON shown =
            reinterpret_cast<HICON>(SendMessageW(GetDlgItem(window, icon), STM_GETICON, 0, 0));
        EXPECT_NE(shown, nullptr) << "icon 139 comes from the module's resources";
        EXPECT_EQ(dialog.caption(), "Every kind");
        EXPECT_EQ(openDialogWindow(), window);
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    Recorder procedure;
    EXPECT_EQ(backend.runModal(t, procedure, nullptr), 7);
    EXPECT_TRUE(hooked);
    EXPECT_EQ(procedure.destroys, 1);
    ASSERT_FALSE(procedure.commands.empty());
    EXPECT_EQ(procedure.commands.back(), std::make_pair(idCancel, 0)) << "the close box";
    EXPECT_EQ(openDialogWindow(), nullptr);
}

TEST(DialogWin32, ThePortableCallsWorkTheControlsAndOnlyTheUsersChangesAreCommands) {
    Win32DialogBackend backend;
    const DialogTemplate t = everyKind();
    Recorder procedure;
    procedure.init = [](Dialog& dialog) {
        dialog.setItemText(edit, "set"); // no notification for this
        dialog.checkButton(radioB, true);
        EXPECT_EQ(dialog.comboAddString(list, "one"), 0);
        EXPECT_EQ(dialog.comboAddString(list, "two"), 1);
        EXPECT_EQ(dialog.comboAddString(label, "not a list"), -1);
        dialog.comboSetSelection(list, 1);
    };
    backend.whenOpened(t.id, [&](HWND window, Dialog& dialog) {
        EXPECT_EQ(dialog.getItemText(edit), "set");
        EXPECT_EQ(SendMessageW(GetDlgItem(window, edit), EM_GETLIMITTEXT, 0, 0), 5);
        EXPECT_TRUE(dialog.isButtonChecked(radioB));
        dialog.checkButton(radioA, true);
        EXPECT_TRUE(dialog.isButtonChecked(radioA));
        EXPECT_FALSE(dialog.isButtonChecked(radioB)) << "one group";
        dialog.checkButton(radioC, true);
        EXPECT_TRUE(dialog.isButtonChecked(radioA)) << "C starts a group of its own";
        EXPECT_FALSE(dialog.isButtonChecked(label)) << "a label is never checked";

        EXPECT_EQ(dialog.comboCount(list), 2);
        EXPECT_EQ(dialog.comboGetSelection(list), 1);
        EXPECT_EQ(dialog.comboGetText(list, 0), "one");
        EXPECT_EQ(dialog.comboGetText(list, 2), "");
        EXPECT_EQ(dialog.getItemText(list), "two");
        dialog.comboSetSelection(list, 9);
        EXPECT_EQ(dialog.comboGetSelection(list), -1);

        EXPECT_FALSE(dialog.isItemEnabled(button));
        dialog.enableItem(button, true);
        EXPECT_TRUE(dialog.isItemEnabled(button));
        EXPECT_FALSE(dialog.isItemEnabled(12345)) << "no such control";
        dialog.setItemText(label, "Wider than it was drawn for");
        EXPECT_EQ(dialog.getItemText(label), "Wider than it was drawn for");
        dialog.setCaption("Renamed");
        EXPECT_EQ(dialog.caption(), "Renamed");
        ChartData data;
        data.x = {0, 512, 1024};
        data.lines = {{"Population", {3, 5, 4}}};
        dialog.setChartData(chart, data);
        UpdateWindow(GetDlgItem(window, chart)); // paints from the data, in place

        // What a user does: a click on the check box, a typed character, Escape.
        SendMessageW(GetDlgItem(window, check), BM_CLICK, 0, 0);
        EXPECT_TRUE(dialog.isButtonChecked(check));
        SendMessageW(GetDlgItem(window, digits), WM_CHAR, L'4', 0);
        EXPECT_EQ(dialog.getItemText(digits), "4");
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(idCancel, BN_CLICKED), 0);
    });
    EXPECT_EQ(backend.runModal(t, procedure, nullptr), 7);
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {check, notifyClicked}, {digits, notifyTextChanged}, {idCancel, notifyClicked}};
    EXPECT_EQ(procedure.commands, expected);
}

TEST(DialogWin32, AnEndInOnInitShowsNothingAndNestedDialogsAreOwnedByTheOuterOne) {
    Win32DialogBackend backend;
    DialogTemplate t = everyKind();
    Recorder early;
    early.init = [](Dialog& dialog) { dialog.endDialog(2); };
    bool hooked = false;
    backend.whenOpened(t.id, [&](HWND, Dialog&) { hooked = true; });
    EXPECT_EQ(backend.runModal(t, early, nullptr), 2);
    EXPECT_FALSE(hooked) << "the dialog was never on screen";
    EXPECT_EQ(early.destroys, 1);

    DialogTemplate inner = t;
    inner.id = 902;
    HWND outerWindow = nullptr;
    HWND innerOwner = nullptr;
    Recorder innerProcedure;
    innerProcedure.endWith = 0;
    backend.whenOpened(inner.id, [&](HWND window, Dialog&) {
        innerOwner = GetWindow(window, GW_OWNER);
        EXPECT_EQ(openDialogWindow(), window);
        PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    Recorder outer;
    backend.whenOpened(t.id, [&](HWND window, Dialog& dialog) {
        outerWindow = window;
        EXPECT_EQ(backend.runModal(inner, innerProcedure, nullptr), 0);
        EXPECT_EQ(openDialogWindow(), window);
        dialog.endDialog(5);
    });
    EXPECT_EQ(backend.runModal(t, outer, nullptr), 5);
    EXPECT_EQ(innerOwner, outerWindow);
    EXPECT_EQ(innerProcedure.destroys, 1);
}

} // namespace

} // namespace quorvane
