#pragma once
// Clang's thread-safety attributes, and the scoped lock that goes with them. Under clang with
// -Wthread-safety (`make thread-safety`) the compiler checks that a lock taken is released on
// every path and that what must run under a lock is only called with it held; other compilers
// see nothing. The World and the link manager are the two capabilities: their lock() and
// unlock() acquire and release them, and ScopedLock holds one for a block.

#if defined(__clang__)
#define QUOR_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define QUOR_THREAD_ATTRIBUTE(x)
#endif

#define QUOR_CAPABILITY(name) QUOR_THREAD_ATTRIBUTE(capability(name))
#define QUOR_SCOPED_CAPABILITY QUOR_THREAD_ATTRIBUTE(scoped_lockable)
#define QUOR_ACQUIRE(...) QUOR_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define QUOR_RELEASE(...) QUOR_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define QUOR_REQUIRES(...) QUOR_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define QUOR_EXCLUDES(...) QUOR_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define QUOR_ASSERT_CAPABILITY(...) QUOR_THREAD_ATTRIBUTE(assert_capability(__VA_ARGS__))
#define QUOR_NO_THREAD_SAFETY_ANALYSIS QUOR_THREAD_ATTRIBUTE(no_thread_safety_analysis)
// A field read or written only while the named lock is held; QUOR_PT_GUARDED_BY, the same for
// what a pointer field points at.
#define QUOR_GUARDED_BY(x) QUOR_THREAD_ATTRIBUTE(guarded_by(x))
#define QUOR_PT_GUARDED_BY(x) QUOR_THREAD_ATTRIBUTE(pt_guarded_by(x))

#include <mutex>

namespace quorvane {

namespace platform::threads {

// A plain, not recursive, lock that the analysis knows: std::mutex as a capability, held by
// ScopedLock, that fields name in QUOR_GUARDED_BY.
class QUOR_CAPABILITY("mutex") Mutex {
public:
    void lock() QUOR_ACQUIRE() { mutex_.lock(); }
    void unlock() QUOR_RELEASE() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

// Holds a lock (anything with lock() and unlock(), annotated as a capability) for its scope.
template <typename Lockable>
class QUOR_SCOPED_CAPABILITY ScopedLock {
public:
    explicit ScopedLock(Lockable& lockable) QUOR_ACQUIRE(lockable) : lockable_(lockable) {
        lockable_.lock();
    }
    ~ScopedLock() QUOR_RELEASE() { lockable_.unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    Lockable& lockable_;
};

} // namespace platform::threads

} // namespace quorvane
