#include "platform/window/LoopWait.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quorvane {

namespace platform::window {

struct LoopWait::State {
    int wakeFd = -1;
    std::array<pollfd, MessageWindow::maxWatches + 1> set{};
};

LoopWait::LoopWait() : state_(std::make_unique<State>()) {
    state_->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

LoopWait::~LoopWait() {
    if (state_->wakeFd >= 0) {
        ::close(state_->wakeFd);
    }
}

void LoopWait::wake() {
    const uint64_t one = 1;
    // A full counter already means "wake up"; nothing else can go wrong with an eventfd.
    [[maybe_unused]] const ssize_t written = ::write(state_->wakeFd, &one, sizeof(one));
}

void LoopWait::wait(int32_t timeoutMs,
                    const std::array<SocketWatch, MessageWindow::maxWatches>& watches,
                    int32_t count, std::array<uint32_t, MessageWindow::maxWatches>& readiness) {
    std::array<pollfd, MessageWindow::maxWatches + 1>& set = state_->set;
    set[0] = {state_->wakeFd, POLLIN, 0};
    for (int32_t i = 0; i < count; ++i) {
        short events = 0;
        if ((watches[size_t(i)].interest & socketReadable) != 0) {
            events |= POLLIN;
        }
        if ((watches[size_t(i)].interest & socketWritable) != 0) {
            events |= POLLOUT;
        }
        set[size_t(i) + 1] = {static_cast<int>(watches[size_t(i)].descriptor), events, 0};
        readiness[size_t(i)] = 0;
    }
    const int ready = ::poll(set.data(), nfds_t(count + 1), timeoutMs);
    if (ready <= 0) {
        return; // the time is up, or a signal came: the loop looks again either way
    }
    if (set[0].revents != 0) {
        uint64_t counter = 0;
        [[maybe_unused]] const ssize_t got = ::read(state_->wakeFd, &counter, sizeof(counter));
    }
    for (int32_t i = 0; i < count; ++i) {
        const short revents = set[size_t(i) + 1].revents;
        uint32_t seen = 0;
        // An error or a hang-up is news for whoever waits, for reading or for writing.
        if ((revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0) {
            seen |= socketReadable;
        }
        if ((revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            seen |= socketWritable;
        }
        readiness[size_t(i)] = seen & watches[size_t(i)].interest;
    }
}

} // namespace platform::window

} // namespace quorvane
