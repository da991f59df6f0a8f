#pragma once
// The Win32 backend of platform/dialog: the template becomes an in-memory DLGTEMPLATEEX, in
// dialog units, run by DialogBoxIndirectParam with a dialog procedure that hands init, command,
// timer and destroy to the portable procedure. The controls are the system's own (buttons,
// edits, statics, drop-down combo boxes, icon statics of the module's ICON resources) and the
// chart, a window class of this file drawn with GDI. A font the system lacks gives way to
// "MS Shell Dlg" at the same point size.
//
// Runs on the thread that owns the windows. A dialog opened while another is open is owned by
// it, so nested modal dialogs stack; the outermost is owned by what ownerWindow gives for the
// dialog's owner, or by the default owner.

#include "platform/dialog/Dialog.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <windows.h>

namespace quorvane {

namespace platform::win32 {

// The dialog template as DialogBoxIndirectParam takes it: a DLGTEMPLATEEX and its items, each
// on a DWORD boundary. fontName is the face the dialog asks for.
[[nodiscard]] std::vector<WORD> buildDialogTemplate(const dialog::DialogTemplate& dialogTemplate,
                                                    const std::wstring& fontName);

// The innermost dialog this backend has open, or null: the owner of a message box or popup
// that a dialog's command opens.
[[nodiscard]] HWND openDialogWindow();

class Win32DialogBackend final : public dialog::DialogBackend {
public:
    // Finds the window of a program window, so that a dialog opened for it is owned by it.
    using OwnerWindow = std::function<HWND(window::Window*)>;
    // Runs once a dialog is on screen (tests: look at it, work it, end it).
    using OpenHook = std::function<void(HWND, dialog::Dialog&)>;

    explicit Win32DialogBackend(HWND defaultOwner = nullptr, OwnerWindow ownerWindow = {});

    // Queues a hook for the next opening of the dialog with this resource number.
    void whenOpened(int32_t templateId, OpenHook hook);

    int32_t runModal(const dialog::DialogTemplate& dialogTemplate,
                     dialog::DialogProcedure& procedure, window::Window* owner) override;

private:
    HWND defaultOwner_;
    OwnerWindow ownerWindow_;
    std::map<int32_t, std::vector<OpenHook>> hooks_;
};

} // namespace platform::win32

} // namespace quorvane
