#include "platform/qt/XShmPresenter.h"

#include "platform/qt/XcbReply.h"
#include "platform/window/FramePresenter.h"

#include <chrono>
#include <cstdlib>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <thread>
#include <xcb/shm.h>
#include <xcb/xcbext.h> // xcb_poll_for_reply

namespace quorvane {

namespace platform::qt {

XShmPresenter::XShmPresenter(xcb_connection_t* connection, xcb_window_t window,
                             gdi::Framebuffer& framebuffer)
    : connection_(connection), window_(window), framebuffer_(framebuffer) {}

std::unique_ptr<XShmPresenter> XShmPresenter::create(xcb_connection_t* connection,
                                                     xcb_window_t window,
                                                     gdi::Framebuffer& framebuffer) {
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
    std::unique_ptr<XShmPresenter> presenter(new XShmPresenter(connection, window, framebuffer));
    presenter->depth_ = geometry.reply->depth;
    presenter->gc_ = xcb_generate_id(connection);
    const uint32_t noExposures[] = {0};
    xcb_create_gc(connection, presenter->gc_, window, XCB_GC_GRAPHICS_EXPOSURES, noExposures);
    {
        std::lock_guard lock(framebuffer.mutex());
        if (framebuffer.width() < 1 || framebuffer.height() < 1) {
            return nullptr; // nothing to share yet; the window presents its own way
        }
    }
    if (!framebuffer.usePixelStore(presenter.get())) {
        return nullptr;
    }
    return presenter;
}

XShmPresenter::~XShmPresenter() {
    if (!framebuffer_.usePixelStore(nullptr)) {
        // No heap for the picture: the framebuffer lets it go and starts again empty.
        framebuffer_.resize(0, 0);
        (void)framebuffer_.usePixelStore(nullptr);
    }
    std::lock_guard lock(mutex_);
    if (readPending_) {
        xcb_discard_reply(connection_, readSequence_);
    }
    if (gc_ != 0) {
        xcb_free_gc(connection_, gc_);
    }
    xcb_flush(connection_);
}

// The segment is marked for removal as soon as the server has attached it, so it goes with the
// program however the program ends.
uint32_t* XShmPresenter::allocatePixels(int32_t width, int32_t height) {
    std::lock_guard lock(mutex_);
    Segment* free = nullptr;
    for (Segment& s : segments_) {
        free = s.pixels == nullptr ? &s : free;
    }
    if (free == nullptr || width > 65535 || height > 65535 || failed_) {
        return nullptr; // a put's sizes are 16 bits
    }
    const size_t bytes = size_t(width) * size_t(height) * 4;
    const int shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmId < 0) {
        return nullptr;
    }
    void* memory = shmat(shmId, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(shmId, IPC_RMID, nullptr);
        return nullptr;
    }
    const uint32_t id = xcb_generate_id(connection_);
    xcb_generic_error_t* error =
        xcb_request_check(connection_, xcb_shm_attach_checked(connection_, id, uint32_t(shmId), 1));
    shmctl(shmId, IPC_RMID, nullptr);
    if (error != nullptr || xcb_connection_has_error(connection_) != 0) {
        std::free(error);
        shmdt(memory);
        return nullptr;
    }
    *free = {static_cast<uint32_t*>(memory), id, width, height};
    return free->pixels;
}

// The server keeps its own mapping until it has carried out the detach, which comes after every
// put that reads the segment.
void XShmPresenter::releasePixels(uint32_t* pixels) {
    std::lock_guard lock(mutex_);
    for (Segment& s : segments_) {
        if (s.pixels == pixels && pixels != nullptr) {
            xcb_shm_detach(connection_, s.id);
            xcb_flush(connection_);
            shmdt(s.pixels);
            s = {};
        }
    }
}

bool XShmPresenter::working() const {
    std::lock_guard lock(mutex_);
    return !failed_;
}

// A second thread that starts drawing while the first still waits waits behind it, so that
// neither draws before the reply. No new puts are sent meanwhile: nobody shows while anybody
// draws.
void XShmPresenter::beginDrawing() {
    std::lock_guard waiting(waitMutex_);
    unsigned int sequence = 0;
    {
        std::lock_guard lock(mutex_);
        ++drawers_;
        if (!readPending_) {
            return;
        }
        sequence = readSequence_;
    }
    waitForReply(sequence);
    std::lock_guard lock(mutex_);
    readPending_ = false;
}

void XShmPresenter::waitForReply(unsigned int sequence) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(drawWaitLimitMs);
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(connection_, sequence, &reply, &error) != 0) {
            std::free(reply);
            std::free(error);
            return;
        }
        if (xcb_connection_has_error(connection_) != 0) {
            return;
        }
        if (Clock::now() >= giveUp) {
            // A torn frame is better than a world that stops with its server.
            xcb_discard_reply(connection_, sequence);
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

void XShmPresenter::endDrawing() {
    std::lock_guard frame(framebuffer_.mutex());
    std::lock_guard lock(mutex_);
    drawers_ = std::max(drawers_ - 1, 0);
    takeChangesLocked();
    if (drawers_ == 0) {
        showLocked();
    }
}

void XShmPresenter::present(bool whole) {
    std::lock_guard frame(framebuffer_.mutex());
    std::lock_guard lock(mutex_);
    showWhole_ = showWhole_ || whole;
    if (drawers_ == 0) {
        takeChangesLocked();
        showLocked();
    }
}

void XShmPresenter::takeChangesLocked() {
    if (failed_) {
        return;
    }
    if (!framebuffer_.pixelsInStore()) {
        // A size the segments had no room for: the pixels are on the heap, where the server
        // cannot read them.
        failed_ = framebuffer_.width() > 0 && framebuffer_.height() > 0;
        return;
    }
    const int32_t room = rectCapacity - changeCount_;
    if (showWhole_ || room < 1) {
        showWhole_ = true;
        framebuffer_.clearDirty();
        return;
    }
    const int32_t count = window::takeChangedRects(framebuffer_, changes_.data() + changeCount_,
                                                   room, window::Join::Drawn);
    changeCount_ += count;
    if (count == room) {
        showWhole_ = true; // more than the list holds: the last joined the rest
    }
}

void XShmPresenter::showLocked() {
    if (failed_ || (changeCount_ == 0 && !showWhole_)) {
        return;
    }
    const Segment* segment = nullptr;
    for (const Segment& s : segments_) {
        segment = s.pixels != nullptr && s.pixels == framebuffer_.pixels() ? &s : segment;
    }
    if (segment == nullptr || segment->width != framebuffer_.width() ||
        segment->height != framebuffer_.height()) {
        changeCount_ = 0;
        showWhole_ = false;
        return;
    }
    const gdi::PixelRect all{0, 0, segment->width, segment->height};
    const int32_t count = showWhole_ ? 1 : changeCount_;
    for (int32_t i = 0; i < count; ++i) {
        const gdi::PixelRect& r = showWhole_ ? all : changes_[size_t(i)];
        xcb_shm_put_image(connection_, window_, gc_, uint16_t(segment->width),
                          uint16_t(segment->height), uint16_t(r.left), uint16_t(r.top),
                          uint16_t(r.right - r.left), uint16_t(r.bottom - r.top), int16_t(r.left),
                          int16_t(r.top), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment->id, 0);
    }
    // Answered once the server has carried out the puts before it; a newer one answers for an
    // older one too.
    if (readPending_) {
        xcb_discard_reply(connection_, readSequence_);
    }
    readSequence_ = xcb_get_input_focus(connection_).sequence;
    readPending_ = true;
    xcb_flush(connection_);
    changeCount_ = 0;
    showWhole_ = false;
}

} // namespace platform::qt

} // namespace quorvane
