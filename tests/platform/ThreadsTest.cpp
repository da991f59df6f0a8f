#include "platform/threads/Threads.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::threads::CriticalSection;
using platform::threads::currentThreadStopRequested;
using platform::threads::SimulationThread;
using platform::threads::sleepMs;
using platform::threads::WaitResult;

// Polls until the condition holds; false after the guard time.
bool eventually(const std::function<bool()>& condition, uint32_t guardMs = 5000) {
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
        self.tid = static_cast<int>(syscall(SYS_gettid));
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

TEST(SimulationThread, CountedSuspensionHoldsTheLoopAtItsGateUntilTheLastResume) {
    Loop loop;
    ASSERT_TRUE(loop.start());
    ASSERT_TRUE(eventually([&] { return loop.frames > 0; }));
    EXPECT_TRUE(loop.sawCurrent);
    EXPECT_EQ(SimulationThread::current(), nullptr);

    EXPECT_EQ(loop.pause(), 0);
    EXPECT_EQ(loop.pause(), 1);
    EXPECT_EQ(loop.thread.suspendCount(), 2);
    ASSERT_TRUE(loop.parked());
    const int held = loop.frames;

    EXPECT_EQ(loop.resume(), 2);
    // Observation window only: a gate that let the loop through would count a frame here.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(loop.frames, held);
    EXPECT_EQ(loop.thread.suspendCount(), 1);

    EXPECT_EQ(loop.resume(), 1);
    EXPECT_TRUE(eventually([&] { return loop.frames > held; }));
    EXPECT_EQ(loop.resume(), 0); // at count 0 resume does nothing
    EXPECT_EQ(loop.thread.suspendCount(), 0);

    // A suspension undone before the loop reaches its gate never stops it.
    EXPECT_EQ(loop.pause(), 0);
    EXPECT_EQ(loop.resume(), 1);
    const int later = loop.frames;
    EXPECT_TRUE(eventually([&] { return loop.frames > later; }));

    loop.thread.requestStop();
    EXPECT_EQ(loop.thread.waitForEnd(5000), WaitResult::Ended);
}

TEST(SimulationThread, StopEndsASleepingOrSuspendedLoopAndTheGateKeepsTheLock) {
    enum class Where { Sleeping, Suspended, BeforeStart };
    for (Where where : {Where::Sleeping, Where::Suspended, Where::BeforeStart}) {
        SCOPED_TRACE(static_cast<int>(where));
        Loop loop;
        loop.restMs = 600000; // a stop must cut this short
        if (where == Where::BeforeStart) {
            loop.thread.requestStop();
        }
        if (where == Where::Suspended) {
            EXPECT_EQ(loop.pause(), 0); // so the very first gate holds
        }
        ASSERT_TRUE(loop.start());
        if (where == Where::Sleeping) {
            ASSERT_TRUE(eventually([&] { return loop.frames > 0; }));
        }
        if (where == Where::Suspended) {
            ASSERT_TRUE(loop.parked());
        }
        const uint32_t asked = platform::threads::tickCount();
        loop.thread.requestStop();
        EXPECT_TRUE(loop.thread.stopRequested());
        ASSERT_EQ(loop.thread.waitForEnd(5000), WaitResult::Ended);
        EXPECT_LT(platform::threads::tickCount() - asked, 1000u);
        EXPECT_TRUE(loop.sawStopFlag);
        EXPECT_EQ(loop.depthAtStop, 2); // the gate hands the lock back as it found it
        if (where != Where::Sleeping) {
            EXPECT_EQ(loop.frames, 0);
        }
    }
}

TEST(SimulationThread, WaitForEndTimesOutOnARunningThreadThenEndsAfterTheStop) {
    Loop loop;
    ASSERT_TRUE(loop.start());
    EXPECT_EQ(loop.thread.waitForEnd(20), WaitResult::TimedOut);
    EXPECT_TRUE(loop.thread.started());
    loop.thread.requestStop();
    EXPECT_EQ(loop.thread.waitForEnd(5000), WaitResult::Ended);
    EXPECT_EQ(loop.thread.waitForEnd(0), WaitResult::Ended);

    SimulationThread never;
    EXPECT_FALSE(never.started());
    EXPECT_EQ(never.waitForEnd(0), WaitResult::Ended);
    EXPECT_FALSE(never.setIdlePriority());
}

TEST(SimulationThread, IdlePriorityIsTheIdleSchedulingClass) {
    Loop loop;
    ASSERT_TRUE(loop.start());
    ASSERT_TRUE(eventually([&] { return loop.tid != 0; }));
    if (!loop.thread.setIdlePriority()) {
        loop.thread.requestStop();
        GTEST_SKIP() << "this system refuses SCHED_IDLE";
    }
    EXPECT_EQ(sched_getscheduler(loop.tid), SCHED_IDLE);
    EXPECT_NE(sched_getscheduler(0), SCHED_IDLE); // the caller keeps its own class
    loop.thread.requestStop();
    EXPECT_EQ(loop.thread.waitForEnd(5000), WaitResult::Ended);
}

TEST(SimulationThread, SleepOutsideASimulationThreadIsPlain) {
    EXPECT_FALSE(currentThreadStopRequested());
    const uint32_t before = platform::threads::tickCount();
    sleepMs(5);
    EXPECT_GE(platform::threads::tickCount() - before, 4u);
}

// In a child process, since the nice value cannot be lowered again.
TEST(ProcessPriority, IdlePriorityReachesEveryThreadOfTheProcess) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<int> otherTid{0};
        std::atomic<bool> done{false};
        std::thread other([&] {
            otherTid = static_cast<int>(syscall(SYS_gettid));
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        while (otherTid == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        platform::threads::setProcessIdlePriority();
        const bool self = getpriority(PRIO_PROCESS, 0) == 19;
        const bool peer = getpriority(PRIO_PROCESS, static_cast<id_t>(otherTid.load())) == 19;
        done = true;
        other.join();
        _exit(self && peer ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
