#pragma once
// A window without a display: a framebuffer, a window procedure and its own event loop. Tests,
// benchmarks and the headless mode drive the system through it.
//
// Creation is explicit: create() sends msgCreate and asks for the first paint; destroy() sends
// msgDestroy. The loop runs on the thread that calls run() or runFor() (the window's
// user-interface thread) and takes its work in the original platform's order: posted messages
// first, in the order they were posted; then the quit request; then one paint when the window
// is invalid; then due timers. It waits on a condition variable while idle, until the next
// timer is due or something is posted, so postMessage from any thread wakes it.
//
// beginPaint sends msgEraseBackground (wparam = the paint context) when the window was
// invalidated since the last paint, as the original platform does.
//
// The clock is the monotonic tick count, or, for tests, a manual clock that only runFor moves:
// runFor(ms) then jumps from one due timer to the next and never waits, so a test can run
// twenty minutes of timer ticks at once.

#include "platform/gdi/Gdi.h"
#include "platform/window/Window.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform::window {

enum class PlacementPolicy { Accept, Refuse }; // a full-screen or embedded window refuses
enum class Clock { Ticks, Manual };

class HeadlessWindow final : public Window {
public:
    static constexpr int32_t queueCapacity = 1024; // posted messages waiting at once
    static constexpr int32_t maxTimers = 16;
    static constexpr uint32_t minimumTimerMs = 10; // a shorter period is raised to this
    static constexpr int32_t maxSide = 16384;      // pixels; a placement beyond is refused

    HeadlessWindow(int32_t width, int32_t height, WindowProc procedure,
                   PlacementPolicy placement = PlacementPolicy::Accept, Clock clock = Clock::Ticks);
    ~HeadlessWindow() override;
    HeadlessWindow(const HeadlessWindow&) = delete;
    HeadlessWindow& operator=(const HeadlessWindow&) = delete;

    // Sends msgCreate to the procedure and invalidates the window; returns the procedure's
    // result.
    intptr_t create();
    // Sends msgDestroy to the procedure and kills every timer.
    void destroy();
    // Calls the procedure at once on the calling thread.
    intptr_t sendMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);

    // Runs the loop until msgQuit arrives; returns its code.
    int run();
    // Runs the loop for ms milliseconds of the window's clock (0: only what is ready now).
    // True when msgQuit arrived; quitCode() tells its code.
    bool runFor(uint32_t ms);
    // Posts msgQuit with code as wparam (also what postMessage(msgQuit, ...) does).
    void postQuit(int code);
    [[nodiscard]] int quitCode() const;

    // Invalidates part of the client area (the paint rectangle is the union of the parts).
    void invalidateRect(const gdi::PixelRect& rect);

    // The window's time in milliseconds: the tick count, or the manual clock.
    [[nodiscard]] uint32_t now() const;
    // Messages refused because the queue was full.
    [[nodiscard]] uint32_t droppedMessages() const;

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
    void showToolTip(int32_t x, int32_t y, std::string_view text) override;
    void hideToolTip() override;

    // The tip as a user would see it: whether one is up, its text and where it points.
    struct ToolTip {
        bool shown = false;
        int32_t x = 0;
        int32_t y = 0;
        std::string text;
        int32_t showings = 0; // showToolTip calls so far
    };
    [[nodiscard]] ToolTip toolTip() const;

private:
    struct Posted {
        uint32_t message = 0;
        uintptr_t wparam = 0;
        intptr_t lparam = 0;
    };
    struct Timer {
        bool active = false;
        uint32_t id = 0;
        uint32_t periodMs = 0;
        uint32_t due = 0;
    };
    enum class Taken { Message, Quit, Nothing };

    // The next piece of work, waiting for it until the deadline (forever without one).
    Taken take(Posted& out, bool hasDeadline, uint32_t deadline);
    [[nodiscard]] uint32_t nowLocked() const;
    [[nodiscard]] int32_t earliestTimerLocked() const; // index, or -1

    WindowProc procedure_;
    const PlacementPolicy placementPolicy_;
    const Clock clock_;
    gdi::Framebuffer framebuffer_;
    void* userData_ = nullptr;
    ToolTip toolTip_; // user-interface thread only, like the procedure

    mutable std::mutex mutex_; // everything below
    std::condition_variable wake_;
    std::array<Posted, queueCapacity> queue_;
    int32_t head_ = 0;
    int32_t count_ = 0;
    uint32_t dropped_ = 0;
    bool quitPending_ = false;
    int quitCode_ = 0;
    bool paintPending_ = false;
    bool erasePending_ = false;
    gdi::PixelRect invalid_;
    std::array<Timer, maxTimers> timers_;
    uint32_t manualNow_ = 0;
    int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    WindowPlacement placement_;
};

} // namespace platform::window
