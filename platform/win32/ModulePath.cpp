#include "platform/win32/ModulePath.h"

#include <windows.h>

namespace quorvane {

namespace platform::win32 {

std::wstring programFile() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2); // cut short: again with room for it
    }
}

} // namespace platform::win32

} // namespace quorvane
