// The Windows side of the threads: thread ids, the idle priority class and the idle thread
// priority. The simulation thread itself is a std::thread (a Win32 thread under the posix
// thread model), so its cooperative suspension is the same code as everywhere.
//
// Thread-local objects with destructors (the drawing pools of platform/gdi) need one fix-up on
// this toolchain. Their storage is emulated: one thread key whose destructor frees every
// thread's block. Their destructors run from a second key of the C++ library. Keys end in the
// order they were made, and left alone the storage key is made first, so a thread's pools were
// destroyed in memory already freed. Registering one do-nothing destructor before any
// thread-local is touched makes the destructors' key first: pools end, then their storage.
#include "platform/threads/ThreadPriority.h"
#include "platform/threads/Threads.h"
#include "platform/threads/ThreadsNative.h"

#include <pthread.h>
#include <windows.h>

extern "C" int __cxa_thread_atexit(void (*destructor)(void*), void* object, void* module);
extern "C" char __dso_handle;

namespace quorvane {

namespace {

void nothingToDestroy(void*) {}

struct DestructorsBeforeStorage {
    DestructorsBeforeStorage() { __cxa_thread_atexit(nothingToDestroy, nullptr, &__dso_handle); }
};
// The earliest static initialiser a program may ask for: before any thread-local is touched.
__attribute__((init_priority(101))) DestructorsBeforeStorage destructorsBeforeStorage;

} // namespace

namespace platform::threads {

int currentThreadId() {
    return static_cast<int>(GetCurrentThreadId());
}

void setProcessIdlePriority() {
    SetPriorityClass(GetCurrentProcess(), IDLE_PRIORITY_CLASS);
}

bool SimulationThread::setIdlePriority() {
    if (!thread_.joinable()) {
        return false;
    }
    HANDLE handle = pthread_gethandle(thread_.native_handle());
    return handle != nullptr && SetThreadPriority(handle, THREAD_PRIORITY_IDLE) != 0;
}

bool raiseCurrentThreadPriority() {
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST) != 0;
}

uint32_t tickCount() {
    return GetTickCount();
}

} // namespace platform::threads

} // namespace quorvane
