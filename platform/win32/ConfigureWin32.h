#pragma once
// The configure mode of the Windows saver: the settings dialog with the system's own dialogs and
// message boxes, owned by the window Display Properties names in "/c:<window>".

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane {

namespace platform::win32 {

// The owner window of "/c:<number>" (decimal, or hexadecimal after 0x) among the arguments, or
// 0 when there is none or it names no window.
[[nodiscard]] uint64_t configureOwner(const std::vector<std::string>& args);

// Installs the Win32 dialog and message box backends, runs run, and takes them down again.
int runWithWin32Dialogs(uint64_t ownerWindow, int (*run)());

} // namespace platform::win32

} // namespace quorvane
