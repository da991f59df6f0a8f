// The idle priorities on Linux: SCHED_IDLE for the simulation thread, nice 19 for the process;
// with QUOR_NO_IDLE_PRIORITY set (as the rest of the suite runs), neither.
#include "tests/platform/ThreadsTestSupport.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane {

namespace {

using namespace threads_test;

TEST(SimulationThread, IdlePriorityIsTheIdleSchedulingClass) {
    const ScopedVariable idle("QUOR_NO_IDLE_PRIORITY", nullptr); // the suite's worlds keep theirs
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
        unsetenv("QUOR_NO_IDLE_PRIORITY"); // the suite's worlds keep their priority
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

TEST(ProcessPriority, QuorNoIdlePriorityKeepsThePriorities) {
    const ScopedVariable kept("QUOR_NO_IDLE_PRIORITY", "1");
    // The process's nice value, in a child: it could not be raised again.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int before = getpriority(PRIO_PROCESS, 0);
        platform::threads::setProcessIdlePriority();
        _exit(getpriority(PRIO_PROCESS, 0) == before ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    Loop loop;
    ASSERT_TRUE(loop.start());
    ASSERT_TRUE(eventually([&] { return loop.tid != 0; }));
    EXPECT_FALSE(loop.thread.setIdlePriority());
    EXPECT_EQ(sched_getscheduler(loop.tid), SCHED_OTHER);
    loop.thread.requestStop();
    EXPECT_EQ(loop.thread.waitForEnd(5000), WaitResult::Ended);
}

} // namespace

} // namespace quorvane
