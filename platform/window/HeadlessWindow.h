#pragma once
// A window without a display: the message window (MessageWindow.h) with a loop of its own. Tests,
// benchmarks and the headless mode drive the program through it, through the same queue, timers,
// paints and placement as the window on the screen.
//
// Creation is explicit: create() sends msgCreate and asks for the first paint; destroy() sends
// msgDestroy. The loop runs on the thread that calls run() or runFor() (the window's
// user-interface thread). While idle it sleeps until the next timer is due, something is posted
// or a watched socket is ready; sockets are also looked at between messages, so a busy queue
// does not starve them.
//
// With the manual clock, runFor(ms) jumps from one due timer to the next and never waits.

#include "platform/window/LoopWait.h"
#include "platform/window/MessageWindow.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace quorvane {

namespace platform::window {

class HeadlessWindow : public MessageWindow {
public:
    HeadlessWindow(int32_t width, int32_t height, WindowProc procedure,
                   PlacementPolicy placement = PlacementPolicy::Accept, Clock clock = Clock::Ticks);
    ~HeadlessWindow() override;

    // Sends msgCreate to the procedure and invalidates the window; returns the procedure's
    // result.
    intptr_t create();

    // Runs the loop until msgQuit arrives; returns its code.
    int run();
    // Runs the loop for ms milliseconds of the window's clock (0: only what is ready now).
    // True when msgQuit arrived; quitCode() tells its code.
    bool runFor(uint32_t ms);

    // Window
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

    void acceptFileDrops(bool accept) override { acceptsDrops_ = accept; }
    // Whether a file manager could drop files on it now.
    [[nodiscard]] bool acceptsFileDrops() const { return acceptsDrops_; }

private:
    // The next piece of work, waiting for it until the deadline (forever without one).
    Taken next(Work& out, bool hasDeadline, uint32_t deadline);
    // Waits at most timeoutMs for the sockets and a wake-up, and hands on what is ready; true
    // when a socket was.
    bool lookAtSockets(int32_t timeoutMs);
    void wakeLoop() override;

    LoopWait wait_;
    std::atomic<bool> asleep_{false};
    int32_t sinceLook_ = 0; // messages taken since the sockets were last looked at
    ToolTip toolTip_;       // user-interface thread only, like the procedure
    bool acceptsDrops_ = false;
};

} // namespace platform::window

} // namespace quorvane
