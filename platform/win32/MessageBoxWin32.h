#pragma once
// The Win32 message box backend: MessageBoxW, owned by the window ownerWindow gives for the
// box's owner, or else by the innermost open dialog, so that the box stays above what asked.

#include "platform/window/MessageBox.h"

#include <functional>
#include <windows.h>

namespace quorvane {

namespace platform::win32 {

class Win32MessageBoxBackend final : public window::MessageBoxBackend {
public:
    using OwnerWindow = std::function<HWND(window::Window*)>;

    explicit Win32MessageBoxBackend(OwnerWindow ownerWindow = {});

    window::MessageAnswer show(window::Window* owner, const std::string& text,
                               const std::string& caption, window::MessageIcon icon,
                               window::MessageButtons buttons) override;

private:
    OwnerWindow ownerWindow_;
};

// The flags of MessageBoxW for an icon and a set of buttons.
[[nodiscard]] UINT messageBoxFlags(window::MessageIcon icon, window::MessageButtons buttons);

} // namespace platform::win32

} // namespace quorvane
