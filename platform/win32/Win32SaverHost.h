#pragma once
// The saver host over real Windows windows (Win32Window): the cursors are the module's cursor
// resources, loaded with LoadCursor so that their hotspots are the resource's, and shown with
// SetCursor; client-to-screen and the pointer come from Windows itself.
//
// The popup menu has no Windows backend here: tracking it shows nothing and chooses nothing.

#include "platform/saver/SaverHost.h"

namespace platform::win32 {

class Win32SaverHost final : public saver::SaverHost {
public:
    void setCursor(window::Window& window, saver::Cursor cursor) override;
    void trackPopupMenu(const saver::Menu& popup, saver::ScreenPoint at,
                        window::Window& owner) override;
    [[nodiscard]] saver::ScreenPoint clientToScreen(window::Window& window,
                                                    saver::ScreenPoint client) override;
    [[nodiscard]] std::optional<saver::ScreenPoint> pointerPosition() override;
    void destroyWindow(window::Window& window) override;
};

} // namespace platform::win32
