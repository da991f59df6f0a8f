#include "tests/platform/ThreadsTestSupport.h"

#include <gtest/gtest.h>

namespace quorvane {

namespace {

using namespace threads_test;

TEST(SimulationThread, CountedSuspensionHoldsTheLoopAtItsGateUntilTheLastResume) {
    Loop loop;
    ASSERT_TRUE(loop.start());
    ASSERT_TRUE(eventually([&] { return loop.frames > 0; }));
    EXPECT_TRUE(loop.sawCurrent);
    EXPECT_EQ(SimulationThread::current(), nullptr);

    EXPECT_FALSE(loop.thread.held());
    EXPECT_EQ(loop.pause(), 0);
    EXPECT_EQ(loop.pause(), 1);
    EXPECT_EQ(loop.thread.suspendCount(), 2);
    ASSERT_TRUE(loop.parked());
    // Held once it waits at the gate, not merely once the suspension is counted.
    ASSERT_TRUE(eventually([&] { return loop.thread.held(); }));
    const int held = loop.frames;

    EXPECT_EQ(loop.resume(), 2);
    // Observation window only: a gate that let the loop through would count a frame here.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(loop.frames, held);
    EXPECT_EQ(loop.thread.suspendCount(), 1);

    EXPECT_TRUE(loop.thread.held()) << "one suspension is still counted";

    EXPECT_EQ(loop.resume(), 1);
    EXPECT_TRUE(eventually([&] { return loop.frames > held; }));
    EXPECT_FALSE(loop.thread.held());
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

TEST(SimulationThread, SleepOutsideASimulationThreadIsPlain) {
    EXPECT_FALSE(currentThreadStopRequested());
    const uint32_t before = platform::threads::tickCount();
    sleepMs(5);
    EXPECT_GE(platform::threads::tickCount() - before, 4u);
}

} // namespace

} // namespace quorvane
