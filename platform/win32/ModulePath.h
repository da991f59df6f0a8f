#pragma once
// The running program's own file, however long its path.

#include <string>

namespace quorvane {

namespace platform::win32 {

// Empty when the system cannot tell it.
[[nodiscard]] std::wstring programFile();

} // namespace platform::win32

} // namespace quorvane
