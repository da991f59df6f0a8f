#pragma once
// What the screen-saver library needs from the platform it runs on: the pointer, cursors over
// the saver window, popup menus, and taking the window down. One host serves the process; the
// Qt and Win32 ones drive real windows, the headless one records what was asked of it so that the
// saver's window procedure can be tested without a display.

#include <cstdint>
#include <optional>

namespace quorvane {

namespace platform::window {
class Window;
}

namespace platform::saver {

class Menu;

// A point in the host's screen coordinates.
struct ScreenPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// A cursor by its resource number. The null cursor shows no cursor at all.
struct Cursor {
    int32_t resourceId = 0;
    explicit operator bool() const { return resourceId != 0; }
    friend bool operator==(const Cursor&, const Cursor&) = default;
};

// The platform's own arrow, under the Windows number for it.
constexpr int32_t arrowCursorId = 32512;

class SaverHost {
public:
    virtual ~SaverHost() = default;

    // Shows the cursor over the window; the null cursor hides it there.
    virtual void setCursor(window::Window& window, Cursor cursor) = 0;

    // Shows the popup at the screen point, owned by the window, and returns when it has closed.
    // A chosen item's command is posted to the window as msgCommand; nothing is posted when the
    // menu is dismissed.
    virtual void trackPopupMenu(const Menu& popup, ScreenPoint at, window::Window& owner) = 0;

    [[nodiscard]] virtual ScreenPoint clientToScreen(window::Window& window,
                                                     ScreenPoint client) = 0;

    // Where the pointer is now, when the host knows.
    [[nodiscard]] virtual std::optional<ScreenPoint> pointerPosition() = 0;

    // Takes the window down: msgDestroy reaches its procedure once, then the window goes.
    virtual void destroyWindow(window::Window& window) = 0;
};

} // namespace platform::saver

} // namespace quorvane
