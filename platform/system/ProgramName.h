#pragma once
// The name the program was run by ("quorvane" when installed, "Quor31" from a build folder):
// the help and every message on standard error use it, the sound backend's as well as the
// shell's. setProgramName takes argv[0].

#include <string_view>

namespace quorvane {

namespace platform::system {

void setProgramName(std::string_view argv0);
[[nodiscard]] const char* programName();

} // namespace platform::system

} // namespace quorvane
