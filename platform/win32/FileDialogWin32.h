#pragma once
// The save dialog on Win32: the common dialog (GetSaveFileNameW), owned by the window
// ownerWindow gives, asking before it replaces a file and adding the extension to a bare name.
// An empty folder starts it in the user's Documents folder.

#include "platform/window/FileDialog.h"

#include <functional>
#include <windows.h>

namespace quorvane {

namespace platform::win32 {

class Win32FileDialogBackend final : public window::FileDialogBackend {
public:
    using OwnerWindow = std::function<HWND(window::Window*)>;
    explicit Win32FileDialogBackend(OwnerWindow ownerWindow = {});

    std::optional<std::string> chooseSaveFile(window::Window* owner,
                                              const window::SaveFileRequest& request) override;

private:
    OwnerWindow ownerWindow_;
};

} // namespace platform::win32

} // namespace quorvane
