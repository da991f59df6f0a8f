#pragma once
// How a headless window's loop sleeps: until it is woken, until a socket it watches is ready, or
// until its time runs out. On POSIX systems one poll() waits for all three; where the platform
// reports socket events as window messages of its own (Windows), only the wake-up and the time.

#include "platform/window/MessageWindow.h"

#include <array>
#include <cstdint>
#include <memory>

namespace quorvane {

namespace platform::window {

class LoopWait {
public:
    LoopWait();
    ~LoopWait();
    LoopWait(const LoopWait&) = delete;
    LoopWait& operator=(const LoopWait&) = delete;

    // Ends the current or the next wait; safe from any thread.
    void wake();
    // Waits at most timeoutMs (-1: without a limit) for a wake-up or for one of the count
    // watches to be ready, and sets readiness[i] for each watch (0 when it is not ready).
    void wait(int32_t timeoutMs, const std::array<SocketWatch, MessageWindow::maxWatches>& watches,
              int32_t count, std::array<uint32_t, MessageWindow::maxWatches>& readiness);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform::window

} // namespace quorvane
