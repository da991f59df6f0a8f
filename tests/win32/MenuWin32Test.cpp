// Popup menus on Win32: the module's real MENU resource 126 holds the portable menu's items, and
// a portable menu, with the texts the program changed and popups below it, becomes a system menu
// of the same items.
#include "platform/win32/MenuWin32.h"

#include "platform/saver/Menu.h"
#include "platform/saver/SaverResources.h"
#include "platform/win32/WideText.h"

#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace quorvane {

namespace {

using platform::saver::Menu;
using platform::win32::utf8Text;

std::string itemText(HMENU menu, int position) {
    wchar_t text[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), text, 128, MF_BYPOSITION);
    return utf8Text(text);
}

// The system menu has the portable menu's items, position by position.
void expectSameItems(HMENU system, const Menu& portable) {
    ASSERT_EQ(GetMenuItemCount(system), portable.itemCount());
    for (int32_t i = 0; i < portable.itemCount(); ++i) {
        SCOPED_TRACE(i);
        const platform::saver::MenuItem& item = portable.item(i);
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU;
        ASSERT_TRUE(GetMenuItemInfoW(system, static_cast<UINT>(i), TRUE, &info));
        EXPECT_EQ((info.fType & MFT_SEPARATOR) != 0, item.separator);
        if (item.separator) {
            continue;
        }
        EXPECT_EQ(itemText(system, i), item.text);
        if (item.popup != nullptr) {
            ASSERT_NE(info.hSubMenu, nullptr);
            expectSameItems(info.hSubMenu, *item.popup);
        } else {
            EXPECT_EQ(info.wID, item.command);
        }
    }
}

TEST(MenuWin32, TheRealMenuResourceHoldsThePortableMenusItems) {
    HMENU resource = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(126));
    ASSERT_NE(resource, nullptr);
    Menu* portable = platform::saver::loadMenu(platform::saver::saverMenuId);
    ASSERT_NE(portable, nullptr);
    expectSameItems(resource, *portable);
    DestroyMenu(resource);
    platform::saver::destroyMenu(portable);
}

TEST(MenuWin32, APortableMenuBecomesASystemMenuWithTheChangedTextsAndItsPopups) {
    Menu* bar = platform::saver::loadMenu(platform::saver::saverMenuId);
    ASSERT_NE(bar, nullptr);
    Menu* popup = bar->subMenu(0);
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->setItemText(platform::saver::commandFeedBiots, "Kill &Biots"));
    Menu& below = popup->appendPopup("&More");
    below.appendItem("Caf\xc3\xa9", 41000); // UTF-8 text becomes the system's wide text

    HMENU system = platform::win32::createPopupMenu(*popup);
    ASSERT_NE(system, nullptr);
    expectSameItems(system, *popup);
    EXPECT_EQ(itemText(system, 0), "Kill &Biots");
    DestroyMenu(system);
    platform::saver::destroyMenu(bar);
}

} // namespace

} // namespace quorvane
