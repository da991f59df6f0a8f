#pragma once
// Presenting the framebuffer through X shared memory, the cheap way to the screen of a local X
// server. The framebuffer's pixels themselves live in a shared segment (the presenter is its
// PixelStore), so nothing is copied on this side: the thread that has drawn asks the server to
// show the changed tiles, and the server reads them from the segment.
//
// The server reads a shared image while it carries out the put, so the reply to a request sent
// after the puts says that the picture is free again. Drawing waits for that reply before it
// changes a pixel; it has come long before, as the next frame starts a frame's time later, but a
// server that falls behind is waited for (at most drawWaitLimitMs), so the picture never changes
// under its reading. Only the threads that draw, and the user-interface thread when none does,
// send puts; the framebuffer's lock is held only while they are queued, never while the picture
// goes to the screen.

#include "platform/gdi/Gdi.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <xcb/xcb.h>

namespace quorvane {

namespace platform::qt {

class XShmPresenter final : public gdi::PixelStore {
public:
    static constexpr int32_t drawWaitLimitMs = 50;

    // A presenter of framebuffer into window, its pixels moved into shared memory, or null when
    // the display shares no memory with this program (a remote display, no MIT-SHM) or the
    // segment cannot be made.
    [[nodiscard]] static std::unique_ptr<XShmPresenter>
    create(xcb_connection_t* connection, xcb_window_t window, gdi::Framebuffer& framebuffer);
    // Moves the framebuffer's pixels back to the heap.
    ~XShmPresenter() override;
    XShmPresenter(const XShmPresenter&) = delete;
    XShmPresenter& operator=(const XShmPresenter&) = delete;

    // Around each drawing into the framebuffer, on the thread that draws: the first waits until
    // the server has read what was last shown; the second shows what was drawn once no other
    // thread is drawing.
    void beginDrawing();
    void endDrawing();
    // On the user-interface thread, with whole for an expose: shows the changes made without
    // drawing, or the whole picture, at once when nobody draws and otherwise when the last
    // drawer ends.
    void present(bool whole);
    // False once the framebuffer's pixels could not be had in shared memory (a size without
    // room): the window presents its own way from then on, and this presenter does nothing.
    [[nodiscard]] bool working() const;

    // PixelStore: under the framebuffer's lock.
    uint32_t* allocatePixels(int32_t width, int32_t height) override;
    void releasePixels(uint32_t* pixels) override;

private:
    struct Segment {
        uint32_t* pixels = nullptr;
        uint32_t id = 0; // the server's name for it
        int32_t width = 0;
        int32_t height = 0;
    };
    static constexpr int32_t rectCapacity = 1024; // changes waiting to be shown

    XShmPresenter(xcb_connection_t* connection, xcb_window_t window, gdi::Framebuffer& framebuffer);
    // Under waitMutex_, not mutex_: until the server has carried out the request sent as
    // sequence, or drawWaitLimitMs.
    void waitForReply(unsigned int sequence);
    // Under the framebuffer's lock and mutex_.
    void takeChangesLocked();
    void showLocked();

    xcb_connection_t* const connection_;
    const xcb_window_t window_;
    gdi::Framebuffer& framebuffer_;
    xcb_gcontext_t gc_ = 0;
    uint8_t depth_ = 24;

    std::mutex waitMutex_;              // one drawing thread waits for the reply at a time
    mutable std::mutex mutex_;          // everything below
    std::array<Segment, 2> segments_{}; // a move into shared memory holds two for a moment
    int32_t drawers_ = 0;               // threads between beginDrawing and endDrawing
    bool failed_ = false;
    bool readPending_ = false; // readSequence_ answers the last puts
    unsigned int readSequence_ = 0;
    bool showWhole_ = false;
    std::array<gdi::PixelRect, rectCapacity> changes_;
    int32_t changeCount_ = 0;
};

} // namespace platform::qt

} // namespace quorvane
