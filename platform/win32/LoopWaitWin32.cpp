// A headless window's wait on Windows: Winsock reports socket events as window messages of its
// own, so the loop waits only for a wake-up or its time.
#include "platform/window/LoopWait.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorvane {

namespace platform::window {

struct LoopWait::State {
    std::mutex mutex;
    std::condition_variable woken;
    bool pending = false;
};

LoopWait::LoopWait() : state_(std::make_unique<State>()) {}

LoopWait::~LoopWait() = default;

void LoopWait::wake() {
    std::lock_guard lock(state_->mutex);
    state_->pending = true;
    state_->woken.notify_all();
}

void LoopWait::wait(int32_t timeoutMs, const std::array<SocketWatch, MessageWindow::maxWatches>&,
                    int32_t count, std::array<uint32_t, MessageWindow::maxWatches>& readiness) {
    for (int32_t i = 0; i < count; ++i) {
        readiness[size_t(i)] = 0;
    }
    std::unique_lock lock(state_->mutex);
    if (timeoutMs < 0) {
        state_->woken.wait(lock, [this] { return state_->pending; });
    } else {
        state_->woken.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return state_->pending; });
    }
    state_->pending = false;
}

} // namespace platform::window

} // namespace quorvane
