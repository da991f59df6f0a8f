#pragma once
// The built-in socket library's error state: the last error of each thread, as Windows
// keeps it, and the translation of POSIX errors into its codes.

namespace quorvane {

namespace platform::sockets {

// Winsock's code for a POSIX errno value (0 stays 0). A value without a counterpart becomes
// errorNetworkDown, so a caller always sees a failure it can report.
[[nodiscard]] int winsockError(int posixError);

void setLastError(int code);
[[nodiscard]] int lastError();

} // namespace platform::sockets

} // namespace quorvane
