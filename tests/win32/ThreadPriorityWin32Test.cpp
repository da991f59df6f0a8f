// The idle priorities on Windows: the idle thread priority for the simulation thread, the idle
// priority class for the process, the highest thread priority for a connect attempt.
#include "platform/threads/ThreadPriority.h"
#include "tests/platform/ThreadsTestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace quorvane {

namespace {

using namespace threads_test;

TEST(ThreadPriorityWin32, TheSimulationThreadIdlesAndTheCallerKeepsItsPriority) {
    Loop loop;
    ASSERT_TRUE(loop.start());
    ASSERT_TRUE(eventually([&] { return loop.tid != 0; }));
    ASSERT_TRUE(loop.thread.setIdlePriority());
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, DWORD(loop.tid.load()));
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_IDLE);
    CloseHandle(thread);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    loop.thread.requestStop();
    EXPECT_EQ(loop.thread.waitForEnd(5000), WaitResult::Ended);
}

TEST(ThreadPriorityWin32, TheProcessIdlesAndAConnectAttemptRunsHigh) {
    platform::threads::setProcessIdlePriority();
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), DWORD(IDLE_PRIORITY_CLASS));
    SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);

    int priority = 0;
    std::thread attempt([&] {
        EXPECT_TRUE(platform::threads::raiseCurrentThreadPriority());
        priority = GetThreadPriority(GetCurrentThread());
    });
    attempt.join();
    EXPECT_EQ(priority, THREAD_PRIORITY_HIGHEST);
}

} // namespace

} // namespace quorvane
