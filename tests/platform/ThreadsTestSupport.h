#pragma once
// The threads tests' miniature simulation loop, shared by the portable tests and each
// platform's priority tests.

#include "platform/threads/Threads.h"
#include "platform/threads/ThreadsNative.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace quorvane {

namespace threads_test {

using platform::threads::CriticalSection;
using platform::threads::currentThreadStopRequested;
using platform::threads::SimulationThread;
using platform::threads::sleepMs;
using platform::threads::WaitResult;

// Polls until the condition holds; false after the guard time.
inline bool eventually(const std::function<bool()>& condition, uint32_t guardMs = 5000) {
    const uint32_t start = platform::threads::tickCount();
    while (!condition()) {
        if (platform::threads::tickCount() - start > guardMs) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A simulation loop in miniature: each frame holds the lock twice (the loop and a helper of
// it), passes the gate, counts the frame and rests.
struct Loop {
    SimulationThread thread;
    CriticalSection lock;
    uint32_t restMs = 1;
    std::atomic<int> frames{0};
    std::atomic<int> arrivals{0};     // times the loop reached the gate
    std::atomic<int> depthAtStop{-1}; // lock depth when the gate reported the stop
    std::atomic<bool> sawCurrent{false};
    std::atomic<bool> sawStopFlag{false};
    std::atomic<int> tid{0};
    int arrivalsAtPause = 0;

    static uint32_t entry(void* parameter) {
        auto& self = *static_cast<Loop*>(parameter);
        self.tid = platform::threads::currentThreadId();
        self.sawCurrent = SimulationThread::current() == &self.thread;
        for (;;) {
            self.lock.enter();
            self.lock.enter();
            ++self.arrivals;
            if (!self.thread.gate(self.lock)) {
                self.depthAtStop = self.lock.depth();
                self.lock.leave();
                self.lock.leave();
                break;
            }
            ++self.frames;
            self.lock.leave();
            self.lock.leave();
            sleepMs(self.restMs);
        }
        self.sawStopFlag = currentThreadStopRequested();
        return 0;
    }

    [[nodiscard]] bool start() { return thread.start(entry, this); }

    // Suspends as a pause does: under the lock, so the loop is between frames.
    int32_t pause() {
        lock.enter();
        const int32_t previous = thread.suspend();
        if (previous == 0) {
            arrivalsAtPause = arrivals; // the next arrival is a gate that must hold
        }
        lock.leave();
        return previous;
    }
    int32_t resume() {
        lock.enter();
        const int32_t previous = thread.resume();
        lock.leave();
        return previous;
    }
    // Waits until the loop is parked in its gate, with the lock wholly given up: another
    // thread can then take the lock while the loop waits.
    [[nodiscard]] bool parked() {
        if (!eventually([&] { return arrivals > arrivalsAtPause; })) {
            return false;
        }
        std::atomic<bool> entered{false};
        std::thread taker([&] {
            lock.enter();
            entered = true;
            lock.leave();
        });
        const bool free = eventually([&] { return entered.load(); }, 1000);
        if (!free) {
            thread.requestStop(); // a gate that kept the lock gives it up at a stop
        }
        taker.join();
        return free;
    }
};

} // namespace threads_test

} // namespace quorvane
