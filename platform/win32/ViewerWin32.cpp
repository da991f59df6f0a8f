// Opening a document on Windows: the shell's own association (the browser for the help page,
// Notepad for the read-me).
#include "platform/system/Viewer.h"
#include "platform/system/ViewerNative.h"

#include <windows.h>
// The other Windows headers build on the types of windows.h.
#include <shellapi.h>

namespace platform::system {

std::string programDirectory() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    std::string program(path, length);
    const size_t slash = program.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

bool startViewer(const std::string& path) {
    // ShellExecute reports success with a value above 32.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED));
    return result > 32;
}

} // namespace platform::system
