// The POSIX side of the threads: thread ids and the idle scheduling priority.
#include "platform/threads/Threads.h"
#include "platform/threads/ThreadsNative.h"

#include <cstdlib>
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorvane {

namespace platform::threads {

namespace {

// The lowest scheduling priority a process can give itself.
constexpr int idleNiceValue = 19;

// False when QUOR_NO_IDLE_PRIORITY is set: the priorities then stay as they are. At idle priority
// a world gets no processor time while anything else wants it, so on a busy machine (the test
// suite's, where every other test wants it) a world that must reach a frame in time would not.
bool idlePriorityWanted() {
    const char* off = std::getenv("QUOR_NO_IDLE_PRIORITY");
    return off == nullptr || *off == '\0';
}

} // namespace

int currentThreadId() {
    return static_cast<int>(syscall(SYS_gettid));
}

void setProcessIdlePriority() {
    if (!idlePriorityWanted()) {
        return;
    }
    // Linux keeps the nice value per thread: the calling thread first (threads it creates later
    // inherit it), then every thread the process already has.
    setpriority(PRIO_PROCESS, 0, idleNiceValue);
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return;
    }
    while (dirent* entry = readdir(tasks)) {
        char* end = nullptr;
        long tid = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && tid > 0) {
            setpriority(PRIO_PROCESS, static_cast<id_t>(tid), idleNiceValue);
        }
    }
    closedir(tasks);
}

bool SimulationThread::setIdlePriority() {
    if (!thread_.joinable() || !idlePriorityWanted()) {
        return false;
    }
    sched_param param{};
    param.sched_priority = 0; // the only priority SCHED_IDLE has
    return pthread_setschedparam(thread_.native_handle(), SCHED_IDLE, &param) == 0;
}

} // namespace platform::threads

} // namespace quorvane
