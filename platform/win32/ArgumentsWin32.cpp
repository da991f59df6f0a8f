#include "platform/system/Arguments.h"
#include "platform/win32/WideText.h"

#include <windows.h>
// The other Windows headers build on the types of windows.h.
#include <shellapi.h>

namespace quorvane {

namespace platform::system {

std::vector<std::string> programArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc)
                        : std::vector<std::string>();
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        arguments.push_back(win32::utf8Text(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

} // namespace platform::system

} // namespace quorvane
