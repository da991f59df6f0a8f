#include "platform/saver/HeadlessSaverHost.h"

#include "platform/saver/Menu.h"
#include "platform/window/HeadlessWindow.h"

namespace quorvane {

namespace platform::saver {

void HeadlessSaverHost::setCursor(window::Window&, Cursor newCursor) {
    cursor = newCursor;
    if (newCursor) {
        ++cursorSets;
    } else {
        ++cursorHides;
    }
}

void HeadlessSaverHost::trackPopupMenu(const Menu& popup, ScreenPoint at, window::Window& owner) {
    TrackedMenu tracked;
    tracked.at = at;
    for (int32_t i = 0; i < popup.itemCount(); ++i) {
        const MenuItem& item = popup.item(i);
        tracked.items.push_back({item.text, item.command, item.separator, item.enabled});
    }
    menus.push_back(std::move(tracked));
    if (nextChoice != 0) {
        owner.postMessage(window::msgCommand, nextChoice, 0);
        nextChoice = 0;
    }
}

ScreenPoint HeadlessSaverHost::clientToScreen(window::Window&, ScreenPoint client) {
    return {client.x + windowOrigin.x, client.y + windowOrigin.y};
}

void HeadlessSaverHost::destroyWindow(window::Window& window) {
    ++destroyed;
    if (auto* headless = dynamic_cast<window::HeadlessWindow*>(&window)) {
        headless->destroy();
    }
}

} // namespace platform::saver

} // namespace quorvane
