#include "platform/threads/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quorvane {

namespace platform::threads {
namespace {

constexpr int highestNiceValue = -20; // the most favourable nice value Linux knows

} // namespace

bool raiseCurrentThreadPriority() {
    // A thread made by the simulation thread inherits its idle policy: leave that first.
    sched_param param{};
    param.sched_priority = 0;
    const bool policy = pthread_setschedparam(pthread_self(), SCHED_OTHER, &param) == 0;
    // Linux keeps the nice value per thread.
    const bool nice = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), highestNiceValue) == 0;
    return policy && nice;
}

} // namespace platform::threads

} // namespace quorvane
