#include "platform/win32/MenuWin32.h"

#include "platform/win32/WideText.h"

namespace quorvane {

namespace platform::win32 {

HMENU createPopupMenu(const saver::Menu& menu) {
    HMENU popup = CreatePopupMenu();
    if (popup == nullptr) {
        return nullptr;
    }
    for (int32_t position = 0; position < menu.itemCount(); ++position) {
        const saver::MenuItem& item = menu.item(position);
        bool added = false;
        if (item.separator) {
            added = AppendMenuW(popup, MF_SEPARATOR, 0, nullptr) != FALSE;
        } else if (item.popup != nullptr) {
            HMENU below = createPopupMenu(*item.popup);
            added = below != nullptr &&
                    AppendMenuW(popup, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(below),
                                wideText(item.text).c_str()) != FALSE;
            if (!added && below != nullptr) {
                DestroyMenu(below);
            }
        } else {
            added = AppendMenuW(popup, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED),
                                item.command, wideText(item.text).c_str()) != FALSE;
        }
        if (!added) {
            DestroyMenu(popup);
            return nullptr;
        }
    }
    return popup;
}

uint32_t trackPopupMenu(const saver::Menu& popup, POINT at, HWND owner) {
    HMENU menu = createPopupMenu(popup);
    if (menu == nullptr) {
        return 0;
    }
    // The owner must be in front, or the menu does not close when the user clicks elsewhere.
    SetForegroundWindow(owner);
    const BOOL chosen = TrackPopupMenuEx(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x,
                                         at.y, owner, nullptr);
    // Lets the menu's window go before the next input arrives.
    PostMessageW(owner, WM_NULL, 0, 0);
    DestroyMenu(menu);
    return static_cast<uint32_t>(chosen);
}

} // namespace platform::win32

} // namespace quorvane
