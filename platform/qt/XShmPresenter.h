#pragma once
// Presenting the framebuffer through an X shared-memory image, the cheap way to the screen of a
// local X server. The thread that has just drawn a frame publishes it: the changed tiles go into
// the shared image while the pixels are still in that thread's cache (FramePresenter.h copies
// them, under the framebuffer's own lock, as the thread holds it anyway). The user-interface
// thread then only asks the server to show the published rectangles; the server reads them from
// the shared image itself, so the user-interface thread touches no pixel and the framebuffer's
// lock is not held while the picture goes to the screen.
//
// While the server is still reading the image, a publish leaves the changes in the framebuffer
// for the next one, so the image never changes under the server and the drawing thread never
// waits. The server's completion event ends the reading.

#include "platform/gdi/Gdi.h"

#include <QAbstractNativeEventFilter>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <xcb/xcb.h>

namespace platform::qt {

class XShmPresenter final : public QAbstractNativeEventFilter {
public:
    // A presenter into window (width x height pixels), or null when the display shares no memory
    // with this program (a remote display, no MIT-SHM) or the image cannot be made.
    [[nodiscard]] static std::unique_ptr<XShmPresenter>
    create(xcb_connection_t* connection, xcb_window_t window, int32_t width, int32_t height);
    ~XShmPresenter() override;
    XShmPresenter(const XShmPresenter&) = delete;
    XShmPresenter& operator=(const XShmPresenter&) = delete;

    // On a thread that has drawn into the framebuffer and holds none of its locks: takes its
    // changes into the shared image, unless the server is still reading it.
    void publish(gdi::Framebuffer& framebuffer);
    // On the user-interface thread: shows what was published since the last present, or the
    // whole image (an expose). A framebuffer of another size gets a new image here.
    void present(gdi::Framebuffer& framebuffer, bool whole);

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    static constexpr int32_t rectCapacity = 1024; // published rectangles waiting to be shown

    XShmPresenter(xcb_connection_t* connection, xcb_window_t window);
    bool makeImage(int32_t width, int32_t height); // under mutex_, the server not reading
    void publishLocked(gdi::Framebuffer& framebuffer);
    void dropImage();

    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_gcontext_t gc_ = 0;
    uint8_t depth_ = 24;
    uint8_t completionType_ = 0;

    std::mutex mutex_; // everything below
    uint32_t* pixels_ = nullptr;
    int shmId_ = -1;
    uint32_t segment_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool reading_ = false;      // the server has not finished with the last put
    int32_t readingTicks_ = 0;  // presents since it began, to survive a completion never sent
    bool copyWhole_ = true;     // the next publish copies everything (a new image)
    bool resizeWanted_ = false; // the framebuffer's size is not the image's
    bool showWhole_ = false;
    std::array<gdi::PixelRect, rectCapacity> published_;
    int32_t publishedCount_ = 0;
};

} // namespace platform::qt
