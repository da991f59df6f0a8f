// The simulation thread and its cooperative suspension.
//
// One mutex and one condition variable per thread carry everything that can change what the
// thread waits for: the suspend count, the stop request and the end of its entry. Every wait
// (gate, interruptible sleep, waitForEnd) is a predicate wait on that pair, so a change made
// before the wait begins is never missed, and a stop request wakes them all.
//
// The gate leaves the World's lock completely while it waits: the loop may hold it more than
// once (a frame inside a frame's helper), and a user-interface thread that repaints or resumes
// must be able to take it. It enters the lock again before it looks at the count a second
// time, so a pause that slipped in while the lock was free is honoured before a frame runs.

#include "platform/threads/Threads.h"

#include "platform/threads/ThreadsNative.h"

#include <cassert>
#include <chrono>
#include <system_error>

namespace quorvane {

namespace platform::threads {

namespace {

thread_local SimulationThread* currentThread = nullptr;

} // namespace

void sleepMs(uint32_t ms) {
    if (SimulationThread* self = SimulationThread::current()) {
        self->sleep(ms);
        return;
    }
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool currentThreadStopRequested() {
    SimulationThread* self = SimulationThread::current();
    return self != nullptr && self->stopRequested();
}

SimulationThread::~SimulationThread() {
    if (!thread_.joinable()) {
        return;
    }
    assert(thread_.get_id() != std::this_thread::get_id() &&
           "a SimulationThread is not destroyed by its own thread");
    requestStop();
    thread_.join();
}

bool SimulationThread::start(Entry entry, void* parameter) {
    assert(!started_ && "a SimulationThread starts once");
    if (started_ || entry == nullptr) {
        return false;
    }
    try {
        thread_ = std::thread(trampoline, this, entry, parameter);
    } catch (const std::system_error&) {
        return false;
    }
    started_ = true;
    return true;
}

void SimulationThread::trampoline(SimulationThread* self, Entry entry, void* parameter) {
    currentThread = self;
    self->nativeId_.store(currentThreadId(), std::memory_order_relaxed);
    entry(parameter);
    currentThread = nullptr;
    std::lock_guard guard(self->mutex_);
    self->ended_ = true;
    self->changed_.notify_all();
}

int32_t SimulationThread::suspend() {
    std::lock_guard guard(mutex_);
    return suspendCount_++;
}

int32_t SimulationThread::resume() {
    std::lock_guard guard(mutex_);
    const int32_t previous = suspendCount_;
    if (previous == 0) {
        return 0;
    }
    --suspendCount_;
    if (suspendCount_ == 0) {
        changed_.notify_all();
    }
    return previous;
}

int32_t SimulationThread::suspendCount() const {
    std::lock_guard guard(mutex_);
    return suspendCount_;
}

bool SimulationThread::gate(CriticalSection& lock) {
    std::unique_lock guard(mutex_);
    for (;;) {
        if (stop_) {
            return false;
        }
        if (suspendCount_ == 0) {
            return true;
        }
        // Leaving never blocks, so it may happen under our own mutex; entering must not, since
        // the user-interface thread suspends and resumes while it holds the lock.
        const int32_t depth = lock.depth();
        for (int32_t i = 0; i < depth; ++i) {
            lock.leave();
        }
        held_ = true;
        changed_.wait(guard, [this] { return suspendCount_ == 0 || stop_; });
        held_ = false;
        guard.unlock();
        for (int32_t i = 0; i < depth; ++i) {
            lock.enter();
        }
        guard.lock();
    }
}

bool SimulationThread::held() const {
    std::lock_guard guard(mutex_);
    return held_;
}

void SimulationThread::requestStop() {
    std::lock_guard guard(mutex_);
    stop_ = true;
    changed_.notify_all();
}

bool SimulationThread::stopRequested() const {
    std::lock_guard guard(mutex_);
    return stop_;
}

WaitResult SimulationThread::waitForEnd(uint32_t ms) {
    if (!started_) {
        return WaitResult::Ended;
    }
    std::unique_lock guard(mutex_);
    const bool ended =
        changed_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return ended_; });
    return ended ? WaitResult::Ended : WaitResult::TimedOut;
}

SimulationThread* SimulationThread::current() {
    return currentThread;
}

void SimulationThread::sleep(uint32_t ms) {
    std::unique_lock guard(mutex_);
    changed_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return stop_; });
}

} // namespace platform::threads

} // namespace quorvane
