#pragma once
// The Qt backend of platform/window: the message window (MessageWindow.h) shown in a QWidget.
// The message window keeps the queue, the timers, what needs painting, the placement and the
// framebuffer; this class only runs its loop inside Qt's, translates Qt's events into messages
// and presents the framebuffer.
//
// The loop: a post from any thread schedules one drain on the user-interface thread, a
// single-shot precise timer wakes it for the next due timer, and each watched socket has its
// QSocketNotifiers, enabled for what the socket is watched for. A drain is one turn of the
// message window (drainTurn: a batch of work, one paint at most) before Qt gets its turn again;
// the quit request ends the application's event loop.
//
// The window's framebuffer is presented at the display's refresh (a 16 ms timer). On a local X
// server the framebuffer's pixels live in shared memory (XShmPresenter.h): the drawing thread
// asks the server to show each frame's changed tiles, the timer is stopped and the widget paints
// nothing itself. Elsewhere the timer copies only the framebuffer's changed rectangles into a
// QImage, under the framebuffer's own short lock, and asks Qt to repaint those rectangles. The
// framebuffer has the widget's size in device pixels, so on a HiDPI screen one world unit is one
// device pixel, shown unscaled; it follows the widget when it is resized.
//
// Qt's events become the window's messages (Window.h), sent at once on the user-interface thread:
// paint (on the first show, after a resize and after invalidate; Qt's own repaints only copy the
// image), key down and up, set cursor and mouse move with lparam x | y << 16 in device pixels,
// the three button presses, msgActivateApp when the application loses the activation, msgClose
// from the close box, and msgDropFiles when local files are dropped on a window that takes them
// (the drop point in device pixels).

#include "platform/gdi/Gdi.h"
#include "platform/window/MessageWindow.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QImage;
class QSocketNotifier;
class QTimer;
class QWidget;

namespace quorvane {

namespace platform::qt {

class QtSaverWidget;
class XShmPresenter;

class QtSaverWindow final : public window::MessageWindow {
public:
    enum class Kind {
        Normal,     // a window to watch: accepts a saved placement
        FullScreen, // keeps the placement offered
        Embedded,   // inside another program's window: keeps the placement offered
    };

    static constexpr int32_t presentPeriodMs = 16; // about the display's refresh

    // The framebuffer starts at width x height device pixels and follows the widget from its
    // first show on.
    QtSaverWindow(window::WindowProc procedure, Kind kind, int32_t width, int32_t height);
    ~QtSaverWindow() override;

    [[nodiscard]] QWidget* widget() const;
    [[nodiscard]] Kind kind() const { return kind_; }

    // Sends msgCreate to the procedure; returns its result.
    intptr_t create();
    // Sends msgDestroy to the procedure once, stops every timer and hides the widget.
    void destroyWindow();
    // The process is ending without its event loop (the display has gone): from now on nothing
    // touches Qt; destroyWindow only tells the procedure.
    void detachFromQt() { detached_ = true; }
    [[nodiscard]] bool detached() const { return detached_; }

    // Copies what changed into the image and asks Qt to show it; the present timer calls it.
    void present();
    // The presented image (tests look at it).
    [[nodiscard]] const QImage& image() const;
    // Called on the user-interface thread with each rectangle (device pixels) present() has
    // just copied into the image: a window drawn without the widget shows them itself.
    void setPresentListener(std::function<void(const gdi::PixelRect&)> listener);

    // Window
    void showToolTip(int32_t x, int32_t y, std::string_view text) override;
    void hideToolTip() override;
    void acceptFileDrops(bool accept) override;

private:
    friend class QtSaverWidget;
    struct Notifiers {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
        window::SocketWatch watch;
    };

    void wakeLoop() override;
    void placeSurface(const gdi::PixelRect& device) override;
    void beginDrawing() override;
    void endDrawing() override;
    // Presents through shared memory from now on, where the display allows it.
    void startSharedPresent();
    void leaveSharedPresent();
    [[nodiscard]] bool sharedPresenting() const;
    void drain();
    // The next timer's wake-up, and the notifiers of the sockets watched now.
    void scheduleTimer();
    void syncNotifiers();
    void notifierActivated(intptr_t descriptor, uint32_t readiness);
    // The widget's size changed or it was first shown: the framebuffer follows.
    void followWidget();
    void noteWidgetGeometry();
    [[nodiscard]] double pixelRatio() const;

    const Kind kind_;
    std::unique_ptr<QtSaverWidget> widget_;
    std::unique_ptr<QImage> image_;
    std::unique_ptr<QTimer> presentTimer_;
    std::unique_ptr<QTimer> loopTimer_;
    std::unique_ptr<XShmPresenter> sharedPresent_;
    std::atomic<XShmPresenter*> publisher_{nullptr}; // sharedPresent_, for the drawing thread
    bool sharedPresentLeft_ = false;
    std::atomic<bool> leaveRequested_{false}; // a drawing thread has asked to leave it
    std::map<intptr_t, Notifiers> notifiers_;
    uint64_t notifiersVersion_ = 0;
    std::atomic<bool> detached_{false};
    bool presentWhole_ = true;
    std::function<void(const gdi::PixelRect&)> presentListener_;

    std::mutex drainMutex_; // drainScheduled_
    bool drainScheduled_ = false;
};

// The QtSaverWindow of a window, or null.
[[nodiscard]] QtSaverWindow* qtSaverWindow(window::Window* window);
// Its widget (dialogs and message boxes are owned by it), or null.
[[nodiscard]] QWidget* saverWidget(window::Window* window);

} // namespace platform::qt

} // namespace quorvane
