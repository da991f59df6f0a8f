#pragma once
// The saver host without a display: it remembers what the saver asked of it (the cursor shown
// or hidden, each menu tracked with its texts and point, the window taken down), so that tests
// can drive the program's window procedure with messages and check what a user would have seen.
// A test may say beforehand which command the next tracked menu chooses.

#include "platform/saver/SaverHost.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

namespace platform::saver {

class HeadlessSaverHost final : public SaverHost {
public:
    struct TrackedItem {
        std::string text; // empty for a separator
        uint32_t command = 0;
        bool separator = false;
        bool enabled = true;
    };
    struct TrackedMenu {
        std::vector<TrackedItem> items;
        ScreenPoint at;
    };

    // Where the client area's top-left corner lies on the screen.
    ScreenPoint windowOrigin{0, 0};
    // What pointerPosition reports; unset: the host does not know.
    std::optional<ScreenPoint> pointer;
    // Posted as msgCommand by the next trackPopupMenu, then cleared; 0: the menu is dismissed.
    uint32_t nextChoice = 0;

    // What happened.
    Cursor cursor;           // the cursor last set (null: hidden)
    int32_t cursorSets = 0;  // calls that showed a cursor
    int32_t cursorHides = 0; // calls that hid it
    std::vector<TrackedMenu> menus;
    int32_t destroyed = 0; // windows taken down

    void setCursor(window::Window& window, Cursor cursor) override;
    void trackPopupMenu(const Menu& popup, ScreenPoint at, window::Window& owner) override;
    [[nodiscard]] ScreenPoint clientToScreen(window::Window& window, ScreenPoint client) override;
    [[nodiscard]] std::optional<ScreenPoint> pointerPosition() override { return pointer; }
    // A HeadlessWindow is destroyed (msgDestroy to its procedure); any other window only counts.
    void destroyWindow(window::Window& window) override;
};

} // namespace platform::saver

} // namespace quorvane
