#pragma once
// What the simulation thread needs from the operating system's own threads; each platform's
// backend file (ThreadsPosix.cpp, the Windows one) supplies it.

namespace quorvane {

namespace platform::threads {

// The operating system's id of the calling thread.
[[nodiscard]] int currentThreadId();

} // namespace platform::threads

} // namespace quorvane
