#pragma once
// Threads, locks and time, standing in for the Windows thread services.
//
// Suspension is cooperative and counted. Windows suspends a thread wherever it
// is; we cannot do that safely, so the simulation loop passes a gate at every frame boundary
// while it holds the World's lock. A pause takes that same lock before it counts the
// suspension, so when pause returns the loop is between frames and the next gate makes it wait,
// without the lock, until the matching resume. There is no forced termination: a stop request
// wakes every interruptible sleep and every waiting sound cue of the thread, so a stop always
// ends the loop.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace quorvane {

namespace platform::threads {

// The Windows critical section: recursive, entered and left by the same thread.
class CriticalSection {
public:
    void enter() {
        mutex_.lock();
        ++depth_;
    }
    void leave() {
        --depth_;
        mutex_.unlock();
    }
    // How many times the owner has entered and not yet left. Only the thread that holds the
    // section may ask (a gate leaves it that many times to wait without it).
    [[nodiscard]] int32_t depth() const { return depth_; }

private:
    std::recursive_mutex mutex_;
    int32_t depth_ = 0; // written only by the owner, under mutex_
};

// Atomic increment; returns the new value.
inline int32_t atomicIncrement(std::atomic<int32_t>& value) {
    return value.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Milliseconds of the monotonic clock, as a 32-bit count that wraps.
[[nodiscard]] uint32_t tickCount();

// Sleeps ms milliseconds. On a SimulationThread the sleep ends early at its stop request.
void sleepMs(uint32_t ms);

// True when the calling thread is a SimulationThread whose stop has been requested.
[[nodiscard]] bool currentThreadStopRequested();

// Lowers the whole process's scheduling priority (the idle priority class): nice 19.
void setProcessIdlePriority();

enum class WaitResult { Ended, TimedOut };

class SimulationThread {
public:
    using Entry = uint32_t (*)(void* parameter);

    SimulationThread() = default;
    ~SimulationThread(); // joins a thread that is still running (after a stop request)
    SimulationThread(const SimulationThread&) = delete;
    SimulationThread& operator=(const SimulationThread&) = delete;

    // Starts the thread running entry(parameter) at once. False when it cannot be created.
    [[nodiscard]] bool start(Entry entry, void* parameter);
    // SCHED_IDLE for the thread; false when the platform refuses.
    bool setIdlePriority();

    // Counted suspension. Both return the count before the call; resume at count 0 does
    // nothing and returns 0.
    int32_t suspend();
    int32_t resume();
    [[nodiscard]] int32_t suspendCount() const;

    // Called by the thread itself at a frame boundary while it holds lock. While the suspend
    // count is above 0 it leaves lock, waits for the count to reach 0 or for a stop request,
    // and enters lock again. Returns false when a stop was requested (the caller ends its loop).
    [[nodiscard]] bool gate(CriticalSection& lock);
    // True while the thread waits in gate: it has reached a suspension and does nothing until the
    // resume. What it did before is then seen by the thread that asks.
    [[nodiscard]] bool held() const;

    // Wakes every interruptible sleep and waiting cue of the thread and every gate wait.
    void requestStop();
    [[nodiscard]] bool stopRequested() const;

    // Waits until the thread's entry has returned, at most ms milliseconds.
    [[nodiscard]] WaitResult waitForEnd(uint32_t ms);
    [[nodiscard]] bool started() const { return started_; }

    // The SimulationThread the caller runs on, or null.
    [[nodiscard]] static SimulationThread* current();

    // Interruptible sleep of this thread (used by sleepMs on it).
    void sleep(uint32_t ms);

private:
    static void trampoline(SimulationThread* self, Entry entry, void* parameter);

    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int32_t suspendCount_ = 0;
    bool stop_ = false;
    bool held_ = false;
    bool ended_ = false;
    bool started_ = false;
    std::atomic<int> nativeId_{0};
};

} // namespace platform::threads

} // namespace quorvane
