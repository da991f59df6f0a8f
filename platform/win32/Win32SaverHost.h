#pragma once
// The saver host over real Windows windows (Win32Window): the cursors are the module's cursor
// resources, loaded with LoadCursor so that their hotspots are the resource's, and shown with
// SetCursor; the popup menu is a real one (MenuWin32.h), its choice posted to the window as
// msgCommand; client-to-screen and the pointer come from Windows itself.

#include "platform/saver/SaverHost.h"

namespace quorvane {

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

} // namespace quorvane
