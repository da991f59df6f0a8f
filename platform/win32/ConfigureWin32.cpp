#include "platform/win32/ConfigureWin32.h"

#include "platform/dialog/Dialog.h"
#include "platform/win32/DialogWin32.h"
#include "platform/win32/MessageBoxWin32.h"

#include <charconv>
#include <windows.h>

namespace quorvane {

namespace platform::win32 {

uint64_t configureOwner(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg.size() < 4 || (arg[0] != '/' && arg[0] != '-') ||
            (arg[1] != 'c' && arg[1] != 'C') || arg[2] != ':') {
            continue;
        }
        std::string_view number(arg);
        number.remove_prefix(3);
        int base = 10;
        if (number.size() > 2 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X')) {
            base = 16;
            number.remove_prefix(2);
        }
        uint64_t value = 0;
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value, base);
        if (ec != std::errc() || end != number.data() + number.size()) {
            return 0;
        }
        HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
        return value != 0 && IsWindow(window) != FALSE ? value : 0;
    }
    return 0;
}

int runWithWin32Dialogs(uint64_t ownerWindow, int (*run)()) {
    HWND owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(ownerWindow));
    std::unique_ptr<dialog::DialogBackend> previous =
        dialog::installDialogBackend(std::make_unique<Win32DialogBackend>(owner));
    window::installMessageBoxBackend(std::make_unique<Win32MessageBoxBackend>());
    const int code = run();
    window::installMessageBoxBackend(nullptr);
    dialog::installDialogBackend(std::move(previous));
    return code;
}

} // namespace platform::win32

} // namespace quorvane
