#pragma once
// The saver host over Qt windows (QtSaverWindow): cursors on the widget, the popup menu through
// QMenu, client-to-screen through the widget, the pointer from QCursor.
//
// Taking the window down while a menu or a dialog is open over it (a signal, or the window
// closed meanwhile) first closes them, and destroys the window once their nested event loops
// have returned, so no dialog is left working on a World that has gone.

#include "platform/saver/SaverHost.h"

namespace quorvane {

namespace platform::qt {

class QtSaverHost final : public saver::SaverHost {
public:
    void setCursor(window::Window& window, saver::Cursor cursor) override;
    void trackPopupMenu(const saver::Menu& popup, saver::ScreenPoint at,
                        window::Window& owner) override;
    [[nodiscard]] saver::ScreenPoint clientToScreen(window::Window& window,
                                                    saver::ScreenPoint client) override;
    [[nodiscard]] std::optional<saver::ScreenPoint> pointerPosition() override;
    void destroyWindow(window::Window& window) override;
};

} // namespace platform::qt

} // namespace quorvane
