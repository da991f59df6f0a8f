#pragma once
// Raising a short-lived thread's priority, as the Windows highest thread priority
// does. Best effort: an unprivileged process may not raise a thread above the priority it was
// created with, and then the thread simply keeps that one.

namespace quorvane {

namespace platform::threads {

// Gives the calling thread the normal scheduling policy and the highest priority the process is
// allowed. False when the platform refuses (the thread keeps what it had).
bool raiseCurrentThreadPriority();

} // namespace platform::threads

} // namespace quorvane
