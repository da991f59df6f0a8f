#pragma once
// The window of the message model, whatever shows it. This one class keeps what a window is to
// its procedure: the queue of posted messages, the quit request, what needs painting, the
// timers, the placement, the framebuffer and the sockets its loop watches. A backend shows it
// and runs its loop: HeadlessWindow here, QtSaverWindow in platform/qt, Win32Window in
// platform/win32. The backend only waits, takes the window's work (takeWork, or a turn at a time
// with drainTurn), translates its own events into messages and presents the framebuffer, so
// every backend dispatches in the same order:
//   posted messages first, in the order they were posted (from any thread);
//   then the quit request;
//   then one paint when the window is invalid;
//   then due timers, one message per period (a loop that fell behind gets no burst).
// beginPaint sends msgEraseBackground (wparam = the paint context) when the window was
// invalidated since the last paint, as Windows does.
//
// The clock is the monotonic tick count, or, for tests, a manual clock that only the loop moves
// (advanceClock), so a test can run twenty minutes of timer ticks at once.

#include "platform/gdi/Gdi.h"
#include "platform/threads/ThreadSafety.h"
#include "platform/window/Window.h"

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace quorvane {

namespace platform::window {

enum class PlacementPolicy {
    Accept,      // a window to watch: takes a saved placement within the desktop
    Refuse,      // takes none and tells its own area (the headless world)
    KeepOffered, // takes none and hands back the one offered (full screen, embedded), so that
                 // the next watching window opens where the last one was
};
enum class Clock { Ticks, Manual };

// A socket a window's loop watches, and for whom.
struct SocketWatch {
    intptr_t descriptor = -1;
    uint32_t interest = 0; // SocketReadiness bits
    SocketListener* listener = nullptr;
    uint64_t token = 0;
};

class MessageWindow : public Window {
public:
    static constexpr int32_t queueCapacity = 1024; // posted messages waiting at once
    static constexpr int32_t maxTimers = 16;
    static constexpr uint32_t minimumTimerMs = 10; // a shorter period is raised to this
    static constexpr int32_t maxSide = 16384;      // pixels; a larger placement is refused
    static constexpr int32_t maxWatches = 32;      // sockets watched at once

    ~MessageWindow() override;
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // Sends msgCreate to the procedure; returns its result.
    intptr_t create();
    // Sends msgDestroy to the procedure once and kills every timer; from then on no message
    // reaches the procedure.
    void destroy();
    [[nodiscard]] bool destroyed() const;
    // Calls the procedure at once on the calling thread, unless the window has been destroyed.
    intptr_t sendMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);

    // Posts msgQuit with code as wparam (also what postMessage(msgQuit, ...) does).
    void postQuit(int code);
    [[nodiscard]] int quitCode() const;
    // Invalidates part of the client area (the paint rectangle is the union of the parts).
    void invalidateRect(const gdi::PixelRect& rect);

    // The window's time in milliseconds: the tick count, or the manual clock.
    [[nodiscard]] uint32_t now() const;
    // Messages refused because the queue was full.
    [[nodiscard]] uint32_t droppedMessages() const;

    // The user asked for the window's size: a stored placement does not change it.
    void keepGivenSize();
    // The area a placement must lie in, in device pixels (the screens); empty: no such limit.
    void setDesktop(const gdi::PixelRect& area);
    // The backend's surface is now at (left, top) in device pixels; its size is the
    // framebuffer's.
    void noteGeometry(int32_t left, int32_t top, bool maximized);
    // The framebuffer takes the surface's size; a change invalidates the window.
    void followSize(int32_t width, int32_t height);

    void setUserData(void* data) { userData_ = data; }
    [[nodiscard]] void* userData() const { return userData_; }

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
    bool getPlacement(WindowPlacement& placement) override;
    bool setPlacement(const WindowPlacement& placement) override;
    [[nodiscard]] gdi::Framebuffer& framebuffer() override { return framebuffer_; }
    bool watchSocket(intptr_t descriptor, uint32_t interest, SocketListener* listener,
                     uint64_t token) override;
    // The window's thread is the one that made it.
    bool showMessageBoxLater(const std::string& text, const std::string& caption,
                             MessageIcon icon) override;

protected:
    MessageWindow(WindowProc procedure, int32_t width, int32_t height, PlacementPolicy placement,
                  Clock clock);

    struct Work {
        uint32_t message = 0;
        uintptr_t wparam = 0;
        intptr_t lparam = 0;
    };
    enum class Taken { Message, Quit, Nothing };
    // The next piece of work that is ready now, in the order above; a Message is the backend's
    // to dispatch (sendMessage), a Quit ends its loop with the code in wparam.
    [[nodiscard]] Taken takeWork(Work& out);

    // One turn of a backend's loop inside a toolkit's: takes the work that is ready and
    // dispatches it, at most drainBatch pieces and one paint, so that the toolkit's own input
    // and presenting come between turns however busy the window is.
    static constexpr int32_t drainBatch = 64;
    enum class Turn {
        Quit, // the quit request was taken (its code in quitCode): the loop ends
        Idle, // nothing more is ready: wait for the next timer (msUntilNextTimer) or a wakeLoop
        More, // work is left: give the toolkit its turn, then take another
    };
    [[nodiscard]] Turn drainTurn(int& quitCode);
    // Milliseconds until the next timer is due (0: one is due now), or -1 without timers.
    [[nodiscard]] int32_t msUntilNextTimer() const;
    // Whether anything but a timer is waiting.
    [[nodiscard]] bool workWaiting() const;
    // The manual clock moves on to t.
    void advanceClock(uint32_t t);
    [[nodiscard]] Clock clock() const { return clock_; }

    // The sockets to watch now, copied into out; returns how many. Each change of the set moves
    // watchVersion on, so a backend that keeps its own watchers knows when to look again.
    int32_t watches(std::array<SocketWatch, maxWatches>& out) const;
    [[nodiscard]] uint64_t watchVersion() const;
    // Tells a watch's listener of its socket's readiness; on the window's thread.
    void socketReady(const SocketWatch& watch, uint32_t readiness);

    // Something the loop must look at has changed: a post, the quit request, a paint, a timer or
    // a watch. Called from any thread, without the window's lock.
    virtual void wakeLoop() = 0;
    // A placement has moved or resized the window: the backend's surface follows. Called from
    // any thread, without the window's lock.
    virtual void placeSurface(const gdi::PixelRect& /*device*/) {}
    // Around each use of a drawing context of the window, on the thread that draws: before it
    // is handed out (a display still reading the pixels is waited for), and once it has been
    // released (what was drawn may be handed on to the display now).
    virtual void beginDrawing() {}
    virtual void endDrawing() {}

private:
    struct PendingBox {
        std::string text;
        std::string caption;
        MessageIcon icon = MessageIcon::None;
    };
    // The boxes other threads handed over, shown in order; on the window's thread.
    void showPendingMessageBoxes();

    struct Timer {
        bool active = false;
        uint32_t id = 0;
        uint32_t periodMs = 0;
        uint32_t due = 0;
    };

    [[nodiscard]] uint32_t nowLocked() const QUOR_REQUIRES(mutex_);
    [[nodiscard]] int32_t earliestTimerLocked() const QUOR_REQUIRES(mutex_); // index, or -1
    [[nodiscard]] bool placementFitsLocked(const WindowPlacement& placement) const
        QUOR_REQUIRES(mutex_);

    WindowProc procedure_;
    const PlacementPolicy placementPolicy_;
    const Clock clock_;
    gdi::Framebuffer framebuffer_;
    void* userData_ = nullptr;
    const std::thread::id thread_ = std::this_thread::get_id();

    mutable threads::Mutex mutex_; // everything below
    bool destroyed_ QUOR_GUARDED_BY(mutex_) = false;
    std::array<Work, queueCapacity> queue_ QUOR_GUARDED_BY(mutex_);
    int32_t head_ QUOR_GUARDED_BY(mutex_) = 0;
    int32_t count_ QUOR_GUARDED_BY(mutex_) = 0;
    uint32_t dropped_ QUOR_GUARDED_BY(mutex_) = 0;
    bool quitPending_ QUOR_GUARDED_BY(mutex_) = false;
    int quitCode_ QUOR_GUARDED_BY(mutex_) = 0;
    bool paintPending_ QUOR_GUARDED_BY(mutex_) = false;
    bool erasePending_ QUOR_GUARDED_BY(mutex_) = false;
    gdi::PixelRect invalid_ QUOR_GUARDED_BY(mutex_);
    std::array<Timer, maxTimers> timers_ QUOR_GUARDED_BY(mutex_);
    uint32_t manualNow_ QUOR_GUARDED_BY(mutex_) = 0;
    std::array<SocketWatch, maxWatches> watches_ QUOR_GUARDED_BY(mutex_);
    int32_t watchCount_ QUOR_GUARDED_BY(mutex_) = 0;
    uint64_t watchVersion_ QUOR_GUARDED_BY(mutex_) = 0;
    std::vector<PendingBox> pendingBoxes_ QUOR_GUARDED_BY(mutex_);
    WindowPlacement placement_ QUOR_GUARDED_BY(mutex_);
    // What a window that keeps the offered placement hands back.
    WindowPlacement offered_ QUOR_GUARDED_BY(mutex_) = {};
    bool sizeGiven_ QUOR_GUARDED_BY(mutex_) = false;
    int32_t left_ QUOR_GUARDED_BY(mutex_) = 0;
    int32_t top_ QUOR_GUARDED_BY(mutex_) = 0;
    gdi::PixelRect desktop_ QUOR_GUARDED_BY(mutex_);
};

} // namespace platform::window

} // namespace quorvane
