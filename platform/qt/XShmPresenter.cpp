#include "platform/qt/XShmPresenter.h"

#include "platform/qt/XcbReply.h"
#include "platform/window/FramePresenter.h"

#include <QCoreApplication>
#include <cstdlib>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

namespace platform::qt {

namespace {

// A put whose completion has not come after this many presents (about half a second) is taken
// as done: a picture that stops is worse than one torn frame.
constexpr int32_t readingTicksLimit = 30;

} // namespace

XShmPresenter::XShmPresenter(xcb_connection_t* connection, xcb_window_t window)
    : connection_(connection), window_(window) {}

std::unique_ptr<XShmPresenter> XShmPresenter::create(xcb_connection_t* connection,
                                                     xcb_window_t window, int32_t width,
                                                     int32_t height) {
    if (connection == nullptr || window == 0 || std::getenv("QUOR_NO_XSHM") != nullptr) {
        return nullptr;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (extension == nullptr || extension->present == 0) {
        return nullptr;
    }
    const XcbReply<xcb_get_geometry_reply_t> geometry{
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr)};
    if (geometry.reply == nullptr || (geometry.reply->depth != 24 && geometry.reply->depth != 32)) {
        return nullptr;
    }
    std::unique_ptr<XShmPresenter> presenter(new XShmPresenter(connection, window));
    presenter->depth_ = geometry.reply->depth;
    presenter->completionType_ = uint8_t(extension->first_event + XCB_SHM_COMPLETION);
    {
        std::lock_guard lock(presenter->mutex_);
        if (!presenter->makeImage(width, height)) {
            return nullptr;
        }
    }
    presenter->gc_ = xcb_generate_id(connection);
    const uint32_t noExposures[] = {0};
    xcb_create_gc(connection, presenter->gc_, window, XCB_GC_GRAPHICS_EXPOSURES, noExposures);
    QCoreApplication::instance()->installNativeEventFilter(presenter.get());
    return presenter;
}

XShmPresenter::~XShmPresenter() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    if (gc_ != 0) {
        xcb_free_gc(connection_, gc_);
    }
    std::lock_guard lock(mutex_);
    dropImage();
    xcb_flush(connection_);
}

// The segment is marked for removal as soon as the server has attached it, so it goes with the
// program however the program ends.
bool XShmPresenter::makeImage(int32_t width, int32_t height) {
    if (width < 1 || height < 1) {
        return false;
    }
    const size_t bytes = size_t(width) * size_t(height) * 4;
    shmId_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmId_ < 0) {
        return false;
    }
    void* memory = shmat(shmId_, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(shmId_, IPC_RMID, nullptr);
        shmId_ = -1;
        return false;
    }
    segment_ = xcb_generate_id(connection_);
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_shm_attach_checked(connection_, segment_, uint32_t(shmId_), 1));
    shmctl(shmId_, IPC_RMID, nullptr);
    if (error != nullptr) {
        std::free(error);
        shmdt(memory);
        shmId_ = -1;
        segment_ = 0;
        return false;
    }
    pixels_ = static_cast<uint32_t*>(memory);
    width_ = width;
    height_ = height;
    copyWhole_ = true;
    publishedCount_ = 0;
    showWhole_ = false;
    return true;
}

void XShmPresenter::dropImage() {
    if (pixels_ == nullptr) {
        return;
    }
    xcb_shm_detach(connection_, segment_);
    shmdt(pixels_);
    pixels_ = nullptr;
    shmId_ = -1;
    segment_ = 0;
}

// Each frame is published while its pixels are still in the drawing thread's cache; a frame
// drawn while the server reads the image leaves its changes in the framebuffer for the next.
void XShmPresenter::publish(gdi::Framebuffer& framebuffer) {
    std::lock_guard lock(mutex_);
    if (!reading_) {
        publishLocked(framebuffer);
    }
}

void XShmPresenter::publishLocked(gdi::Framebuffer& framebuffer) {
    if (pixels_ == nullptr || resizeWanted_) {
        return; // the changes wait in the framebuffer
    }
    const window::PresentTarget target{pixels_, width_, height_, width_};
    const int32_t room = rectCapacity - publishedCount_;
    const int32_t count =
        window::presentChanges(framebuffer, target, copyWhole_, published_.data() + publishedCount_,
                               room, window::Join::Tiles);
    if (count < 0) {
        resizeWanted_ = true;
        return;
    }
    if (copyWhole_ || (count == room && room > 0)) {
        showWhole_ = true; // everything, or more than the list holds
    }
    copyWhole_ = false;
    publishedCount_ = showWhole_ ? 0 : publishedCount_ + count;
}

void XShmPresenter::present(gdi::Framebuffer& framebuffer, bool whole) {
    std::lock_guard lock(mutex_);
    if (reading_ && ++readingTicks_ < readingTicksLimit) {
        return;
    }
    reading_ = false;
    if (resizeWanted_) {
        const window::FrameSize size = window::frameSize(framebuffer);
        dropImage();
        resizeWanted_ = false;
        // The next publish fills the new image; without one nothing is shown until a later size
        // can be had.
        (void)makeImage(size.width, size.height);
        return;
    }
    if (pixels_ == nullptr) {
        return;
    }
    if (publishedCount_ == 0 && !showWhole_) {
        // Nothing was published since the last present: a paused world's repaint, drawn on
        // this thread, or the last frames of a world that has just stopped.
        publishLocked(framebuffer);
    }
    showWhole_ = showWhole_ || whole;
    if (!showWhole_ && publishedCount_ == 0) {
        return;
    }
    const gdi::PixelRect all{0, 0, width_, height_};
    const int32_t count = showWhole_ ? 1 : publishedCount_;
    for (int32_t i = 0; i < count; ++i) {
        const gdi::PixelRect& r = showWhole_ ? all : published_[size_t(i)];
        const bool last = i + 1 == count;
        xcb_shm_put_image(connection_, window_, gc_, uint16_t(width_), uint16_t(height_),
                          uint16_t(r.left), uint16_t(r.top), uint16_t(r.right - r.left),
                          uint16_t(r.bottom - r.top), int16_t(r.left), int16_t(r.top), depth_,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, last ? 1 : 0, segment_, 0);
    }
    xcb_flush(connection_);
    reading_ = true;
    readingTicks_ = 0;
    publishedCount_ = 0;
    showWhole_ = false;
}

bool XShmPresenter::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != completionType_) {
        return false;
    }
    const auto* completion = reinterpret_cast<const xcb_shm_completion_event_t*>(event);
    std::lock_guard lock(mutex_);
    if (completion->shmseg != segment_) {
        return false; // another presenter's, or Qt's own
    }
    reading_ = false;
    return true;
}

} // namespace platform::qt
