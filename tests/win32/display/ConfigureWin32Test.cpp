// The configure mode's owner: "/c:<window>" names the window that owns the settings dialog, in
// decimal or hexadecimal; anything that names no window leaves the dialog without an owner.
#include "platform/win32/ConfigureWin32.h"

#include "platform/dialog/Dialog.h"
#include "platform/win32/DialogWin32.h"

#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace quorvane {

namespace {

using platform::win32::configureOwner;

HWND ownerSeen = nullptr;

// Opens a dialog that notes its owner and closes at once.
int openOneDialog() {
    struct Procedure final : platform::dialog::DialogProcedure {
        void onInit(platform::dialog::Dialog& dialog) override {
            ownerSeen = GetWindow(platform::win32::openDialogWindow(), GW_OWNER);
            dialog.endDialog(3);
        }
    } procedure;
    platform::dialog::DialogTemplate t;
    t.id = 903;
    t.width = 50;
    t.height = 20;
    return platform::dialog::runModal(t, procedure, nullptr);
}

TEST(ConfigureWin32, TheNamedWindowOwnsTheDialogAndAnythingElseLeavesItUnowned) {
    HWND window = CreateWindowExW(0, L"STATIC", L"Display Properties", WS_POPUP, 0, 0, 100, 100,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    const auto number = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(window));
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(number));

    EXPECT_EQ(configureOwner({"/c:" + std::to_string(number)}), number);
    EXPECT_EQ(configureOwner({std::string("-C:") + hex}), number);
    EXPECT_EQ(configureOwner({"/c"}), 0u);
    EXPECT_EQ(configureOwner({"/c:"}), 0u);
    EXPECT_EQ(configureOwner({"/c:12z"}), 0u);
    EXPECT_EQ(configureOwner({"/c:0"}), 0u);
    DestroyWindow(window);
    EXPECT_EQ(configureOwner({"/c:" + std::to_string(number)}), 0u) << "the window has gone";

    HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(platform::win32::runWithWin32Dialogs(
                  static_cast<uint64_t>(reinterpret_cast<uintptr_t>(owner)), openOneDialog),
              3);
    EXPECT_EQ(ownerSeen, owner);
    EXPECT_EQ(platform::win32::runWithWin32Dialogs(0, openOneDialog), 3);
    EXPECT_EQ(ownerSeen, nullptr);
    DestroyWindow(owner);
}

} // namespace

} // namespace quorvane
