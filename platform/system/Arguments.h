#pragma once
// The program's command-line arguments after its name, as UTF-8 texts: main's own on POSIX; on
// Windows the wide command line's, since main's are in the ANSI code page, which cannot name
// every file.

#include <string>
#include <vector>

namespace quorvane {

namespace platform::system {

[[nodiscard]] std::vector<std::string> programArguments(int argc, char** argv);

} // namespace platform::system

} // namespace quorvane
