#pragma once
// The hack on the real root window ("-root" with no saver host around it): the world is drawn
// into the root window itself, as X hacks do, so it becomes the desktop's background under every
// other window and over every screen of the desktop. The saver window's widget is never shown:
// what present() copies into its image is put into the root window, and so is whatever part of
// the root other windows uncover. The framebuffer follows the root's size (screens added or
// changed). When the hack ends, the root gets its own background back.

#include <QAbstractNativeEventFilter>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace quorvane {

namespace platform::gdi {
struct PixelRect;
}

namespace platform::qt {

class QtSaverWindow;

class QtRootWindow final : public QAbstractNativeEventFilter {
public:
    // Nothing is drawn until start() has succeeded.
    QtRootWindow(xcb_connection_t* connection, QtSaverWindow& window);
    ~QtRootWindow() override;
    QtRootWindow(const QtRootWindow&) = delete;
    QtRootWindow& operator=(const QtRootWindow&) = delete;

    // Finds the root window of the display's default screen and starts drawing into it; false,
    // with the reason in error(), when the root cannot be drawn into.
    bool start();
    [[nodiscard]] const char* error() const { return error_; }
    // The root's size in device pixels, once started.
    [[nodiscard]] int32_t width() const { return width_; }
    [[nodiscard]] int32_t height() const { return height_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    void put(const gdi::PixelRect& rect);
    void followRoot();

    xcb_connection_t* connection_;
    QtSaverWindow& window_;
    xcb_window_t root_ = 0;
    xcb_gcontext_t gc_ = 0;
    uint8_t depth_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t eventMask_ = 0;     // this connection's own mask on the root before we added exposures
    size_t maxPixels_ = 0;       // pixels one put-image request may carry
    std::vector<uint32_t> rows_; // one request's pixels, reused
    const char* error_ = "";
    QTimer sizeWatch_;
};

} // namespace platform::qt

} // namespace quorvane
