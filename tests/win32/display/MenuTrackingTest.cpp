// A tracked popup menu gives back the command of the item the user chose with the keys, and 0
// when the user dismissed it.
#include "platform/saver/Menu.h"
#include "platform/win32/MenuWin32.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace quorvane {

namespace {

struct OwnerWindow {
    HWND window = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ~OwnerWindow() { DestroyWindow(window); }
};

TEST(MenuTracking, TheChosenItemsCommandComesBackAndADismissalGivesNone) {
    OwnerWindow owner;
    ASSERT_NE(owner.window, nullptr);
    platform::saver::Menu* bar = platform::saver::loadMenu(platform::saver::saverMenuId);
    ASSERT_NE(bar, nullptr);
    const platform::saver::Menu& popup = *bar->subMenu(0);

    // Keys queued before the menu opens reach it once it tracks: the first Down takes the first
    // item, the second skips the separator to "&World Status".
    for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) {
        PostMessageW(owner.window, WM_KEYDOWN, key, 0);
    }
    EXPECT_EQ(platform::win32::trackPopupMenu(popup, {50, 50}, owner.window), 40019u);

    PostMessageW(owner.window, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(platform::win32::trackPopupMenu(popup, {50, 50}, owner.window), 0u);
    platform::saver::destroyMenu(bar);
}

} // namespace

} // namespace quorvane
