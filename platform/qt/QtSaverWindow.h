#pragma once
// The Qt backend of platform/window: the saver window over a QWidget.
//
// The window's framebuffer is presented at the display's refresh: a 16 ms timer copies only
// the framebuffer's changed rectangles into a QImage, under the framebuffer's own short lock,
// and asks Qt to repaint those rectangles. The framebuffer has the widget's size in device
// pixels, so on a HiDPI screen one world unit is one device pixel, shown unscaled; it follows
// the widget when it is resized.
//
// Qt's events become the system's messages on the user-interface thread: paint (on the first
// show, after a resize and after invalidate; Qt's own repaints only copy the image), erase
// background from the first beginPaint after that, key down and up, set cursor and mouse move
// with lparam x | y << 16 in device pixels, the three button presses, msgActivateApp when the
// application loses the activation, msgClose from the close box, timers as msgTimer.
// postMessage works from any thread: the queue is drained on the user-interface thread, posted
// messages first, then the quit request (which ends the application's event loop), then a
// pending paint.

#include "platform/gdi/Gdi.h"
#include "platform/window/Window.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QImage;
class QTimer;
class QWidget;

namespace platform::qt {

class QtSaverWidget;

class QtSaverWindow final : public window::Window {
public:
    enum class Kind {
        Normal,     // a window to watch: accepts a saved placement
        FullScreen, // refuses placements
        Embedded,   // inside another program's window: refuses placements
    };

    static constexpr int32_t queueCapacity = 1024;
    static constexpr int32_t presentPeriodMs = 16; // about the display's refresh
    static constexpr int32_t maxSide = 16384;      // device pixels; larger placements are refused

    // The framebuffer starts at width x height device pixels and follows the widget from its
    // first show on.
    QtSaverWindow(window::WindowProc procedure, Kind kind, int32_t width, int32_t height);
    ~QtSaverWindow() override;
    QtSaverWindow(const QtSaverWindow&) = delete;
    QtSaverWindow& operator=(const QtSaverWindow&) = delete;

    [[nodiscard]] QWidget* widget() const;
    [[nodiscard]] Kind kind() const { return kind_; }
    // The user asked for the window's size: a stored placement does not change it.
    void keepGivenSize() { sizeGiven_ = true; }

    // Sends msgCreate to the procedure; returns its result.
    intptr_t create();
    // Sends msgDestroy to the procedure once, stops every timer and hides the widget.
    void destroyWindow();
    [[nodiscard]] bool destroyed() const { return destroyed_; }
    // The process is ending without its event loop (the display has gone): from now on nothing
    // touches Qt; destroyWindow only tells the procedure.
    void detachFromQt() { detached_ = true; }
    [[nodiscard]] bool detached() const { return detached_; }

    // Calls the procedure at once, unless the window has been destroyed.
    intptr_t dispatch(uint32_t message, uintptr_t wparam, intptr_t lparam);

    // Copies what changed into the image and asks Qt to show it; the present timer calls it.
    void present();
    // The presented image (tests look at it).
    [[nodiscard]] const QImage& image() const;
    // Called on the user-interface thread with each rectangle (device pixels) present() has
    // just copied into the image: a window drawn without the widget shows them itself.
    void setPresentListener(std::function<void(const gdi::PixelRect&)> listener);
    // The framebuffer takes this size in device pixels (a window not shown through the widget).
    void followSize(int32_t width, int32_t height);

    // Window
    [[nodiscard]] gdi::PixelRect clientRect() const override;
    [[nodiscard]] gdi::DeviceContext* getDC() override;
    void releaseDC(gdi::DeviceContext* dc) override;
    [[nodiscard]] Paint beginPaint() override;
    void endPaint(const Paint& paint) override;
    void invalidate() override;
    void postMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    bool setTimer(uint32_t id, uint32_t periodMs) override;
    void killTimer(uint32_t id) override;
    bool getPlacement(window::WindowPlacement& placement) override;
    bool setPlacement(const window::WindowPlacement& placement) override;
    [[nodiscard]] gdi::Framebuffer& framebuffer() override { return framebuffer_; }
    void showToolTip(int32_t x, int32_t y, std::string_view text) override;
    void hideToolTip() override;

private:
    friend class QtSaverWidget;
    struct Posted {
        uint32_t message = 0;
        uintptr_t wparam = 0;
        intptr_t lparam = 0;
    };

    void scheduleDrain();
    void drain();
    // The widget's size changed or it was first shown: the framebuffer follows.
    void followWidget();
    void noteGeometry();
    [[nodiscard]] double pixelRatio() const;

    window::WindowProc procedure_;
    const Kind kind_;
    gdi::Framebuffer framebuffer_;
    std::unique_ptr<QtSaverWidget> widget_;
    std::unique_ptr<QImage> image_;
    std::unique_ptr<QTimer> presentTimer_;
    std::map<uint32_t, std::unique_ptr<QTimer>> timers_;
    bool destroyed_ = false;
    std::atomic<bool> detached_{false};
    bool presentWhole_ = true;
    std::function<void(const gdi::PixelRect&)> presentListener_;

    std::mutex mutex_; // everything below
    std::array<Posted, queueCapacity> queue_;
    int32_t head_ = 0;
    int32_t count_ = 0;
    bool drainScheduled_ = false;
    bool quitPending_ = false;
    int quitCode_ = 0;
    bool paintPending_ = false;
    bool erasePending_ = false;
    window::WindowPlacement placement_;
    window::WindowPlacement keptPlacement_{}; // offered to a window that refuses placements
    bool sizeGiven_ = false;
    int32_t normalLeft_ = 0, normalTop_ = 0, normalWidth_ = 0, normalHeight_ = 0;
    // Where a placement may put the window: the screens' area in device pixels.
    int32_t desktopLeft_ = 0, desktopTop_ = 0, desktopRight_ = 0, desktopBottom_ = 0;
};

// The QtSaverWindow of a window, or null.
[[nodiscard]] QtSaverWindow* qtSaverWindow(window::Window* window);
// Its widget (dialogs and message boxes are owned by it), or null.
[[nodiscard]] QWidget* saverWidget(window::Window* window);

} // namespace platform::qt
