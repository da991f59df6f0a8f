#include "platform/win32/Win32SaverHost.h"

#include "platform/win32/MenuWin32.h"
#include "platform/win32/Win32Window.h"

#include <windows.h>

namespace quorvane {

namespace platform::win32 {

namespace {

// The cursor of a resource number: the platform's arrow, or the module's own cursor. Cursors
// loaded from resources are shared and never destroyed.
HCURSOR cursorOf(saver::Cursor cursor) {
    if (!cursor) {
        return nullptr; // the null cursor hides the pointer
    }
    if (cursor.resourceId == saver::arrowCursorId) {
        return LoadCursorW(nullptr, MAKEINTRESOURCEW(saver::arrowCursorId));
    }
    if (cursor.resourceId < 0 || cursor.resourceId > 0xFFFF) {
        return nullptr;
    }
    return LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(cursor.resourceId));
}

} // namespace

void Win32SaverHost::setCursor(window::Window& window, saver::Cursor cursor) {
    if (Win32Window::of(&window) != nullptr) {
        SetCursor(cursorOf(cursor));
    }
}

void Win32SaverHost::trackPopupMenu(const saver::Menu& popup, saver::ScreenPoint at,
                                    window::Window& owner) {
    Win32Window* win = Win32Window::of(&owner);
    if (win == nullptr || !win->valid()) {
        return;
    }
    const uint32_t command = win32::trackPopupMenu(popup, POINT{at.x, at.y}, win->hwnd());
    if (command != 0) {
        owner.postMessage(window::msgCommand, command, 0);
    }
}

saver::ScreenPoint Win32SaverHost::clientToScreen(window::Window& window,
                                                  saver::ScreenPoint client) {
    Win32Window* win = Win32Window::of(&window);
    POINT point{client.x, client.y};
    if (win == nullptr || !win->valid() || ClientToScreen(win->hwnd(), &point) == 0) {
        return client;
    }
    return {point.x, point.y};
}

std::optional<saver::ScreenPoint> Win32SaverHost::pointerPosition() {
    POINT point;
    if (GetCursorPos(&point) == 0) {
        return std::nullopt;
    }
    return saver::ScreenPoint{point.x, point.y};
}

void Win32SaverHost::destroyWindow(window::Window& window) {
    if (Win32Window* win = Win32Window::of(&window)) {
        win->destroyWindow();
    }
}

} // namespace platform::win32

} // namespace quorvane
