#include "platform/window/HeadlessWindow.h"

#include <algorithm>

namespace quorvane {

namespace platform::window {

namespace {

// Sockets are looked at after this many messages even when more are waiting.
constexpr int32_t messagesBetweenLooks = 16;

int32_t until(uint32_t t, uint32_t now) {
    return static_cast<int32_t>(t - now);
}

} // namespace

HeadlessWindow::HeadlessWindow(int32_t width, int32_t height, WindowProc procedure,
                               PlacementPolicy placement, Clock clock)
    : MessageWindow(procedure, width, height, placement, clock) {}

HeadlessWindow::~HeadlessWindow() = default;

intptr_t HeadlessWindow::create() {
    const intptr_t result = MessageWindow::create();
    invalidate();
    return result;
}

int HeadlessWindow::run() {
    Work work;
    for (;;) {
        if (next(work, false, 0) == Taken::Quit) {
            return static_cast<int>(work.wparam);
        }
        sendMessage(work.message, work.wparam, work.lparam);
    }
}

bool HeadlessWindow::runFor(uint32_t ms) {
    const uint32_t deadline = now() + ms;
    Work work;
    for (;;) {
        switch (next(work, true, deadline)) {
        case Taken::Quit:
            return true;
        case Taken::Nothing:
            return false;
        case Taken::Message:
            break;
        }
        sendMessage(work.message, work.wparam, work.lparam);
        // A procedure that keeps posting to itself must not hold the loop past its time.
        if (clock() == Clock::Ticks && until(deadline, now()) < 0) {
            return false;
        }
    }
}

MessageWindow::Taken HeadlessWindow::next(Work& out, bool hasDeadline, uint32_t deadline) {
    for (;;) {
        if (sinceLook_ >= messagesBetweenLooks) {
            sinceLook_ = 0;
            lookAtSockets(0);
        }
        const Taken taken = takeWork(out);
        if (taken != Taken::Nothing) {
            ++sinceLook_;
            return taken;
        }
        sinceLook_ = 0;
        const uint32_t start = now();
        if (hasDeadline && until(deadline, start) <= 0) {
            if (lookAtSockets(0)) {
                continue; // what the sockets brought is still this turn's
            }
            return Taken::Nothing;
        }
        if (clock() == Clock::Manual) {
            if (lookAtSockets(0)) {
                continue;
            }
            if (!hasDeadline) {
                lookAtSockets(-1); // only posts and sockets can wake a loop whose time stands
                continue;
            }
            // Jump to the next due timer within the time asked for, or to its end.
            const int32_t timer = msUntilNextTimer();
            advanceClock(timer >= 0 && timer <= until(deadline, start) ? start + uint32_t(timer)
                                                                       : deadline);
            continue;
        }
        int32_t timeout = hasDeadline ? until(deadline, start) : -1;
        const int32_t timer = msUntilNextTimer();
        if (timer >= 0) {
            timeout = timeout < 0 ? timer : std::min(timeout, timer);
        }
        lookAtSockets(timeout);
    }
}

bool HeadlessWindow::lookAtSockets(int32_t timeoutMs) {
    std::array<SocketWatch, maxWatches> watched;
    std::array<uint32_t, maxWatches> readiness{};
    if (timeoutMs != 0) {
        // Said before looking at the work, so that a post after the look wakes the wait.
        asleep_.store(true);
        if (workWaiting()) {
            asleep_.store(false);
            return false;
        }
        // A timer set meanwhile may be due sooner (the manual clock only moves between waits).
        const int32_t timer = msUntilNextTimer();
        if (clock() == Clock::Ticks && timer >= 0 && (timeoutMs < 0 || timer < timeoutMs)) {
            timeoutMs = timer;
        }
    }
    const int32_t count = watches(watched);
    if (timeoutMs == 0 && count == 0) {
        return false;
    }
    wait_.wait(timeoutMs, watched, count, readiness);
    asleep_.store(false);
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
        if (readiness[size_t(i)] != 0) {
            any = true;
            socketReady(watched[size_t(i)], readiness[size_t(i)]);
        }
    }
    return any;
}

void HeadlessWindow::wakeLoop() {
    if (asleep_.exchange(false)) {
        wait_.wake();
    }
}

void HeadlessWindow::showToolTip(int32_t x, int32_t y, std::string_view text) {
    toolTip_.shown = true;
    toolTip_.x = x;
    toolTip_.y = y;
    toolTip_.text = text;
    toolTip_.showings += 1;
}

void HeadlessWindow::hideToolTip() {
    toolTip_.shown = false;
    toolTip_.text.clear();
}

HeadlessWindow::ToolTip HeadlessWindow::toolTip() const {
    return toolTip_;
}

} // namespace platform::window

} // namespace quorvane
