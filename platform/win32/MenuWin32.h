#pragma once
// Popup menus on Win32: the portable menu (platform/saver/Menu.h), with the texts the program
// changed, becomes a real popup menu, tracked with TrackPopupMenuEx. The module also holds menu
// 126 as a real MENU resource, the same items as the portable one.

#include "platform/saver/Menu.h"

#include <cstdint>
#include <windows.h>

namespace quorvane {

namespace platform::win32 {

// A new popup menu with the items of the portable one, popups below it included; the caller
// destroys it with DestroyMenu. Null when the system has no room for it.
[[nodiscard]] HMENU createPopupMenu(const saver::Menu& menu);

// Shows the popup at the screen point, owned by the window, the right button allowed, and
// returns the chosen item's command once it has closed; 0 when it was dismissed. The caller
// posts the command to its window, as the saver's window procedure expects it later.
uint32_t trackPopupMenu(const saver::Menu& popup, POINT at, HWND owner);

} // namespace platform::win32

} // namespace quorvane
