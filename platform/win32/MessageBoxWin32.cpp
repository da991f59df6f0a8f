#include "platform/win32/MessageBoxWin32.h"

#include "platform/win32/DialogWin32.h"
#include "platform/win32/WideText.h"

namespace quorvane {

namespace platform::win32 {

using window::MessageAnswer;
using window::MessageButtons;
using window::MessageIcon;

UINT messageBoxFlags(MessageIcon icon, MessageButtons buttons) {
    UINT flags = buttons == MessageButtons::YesNo ? MB_YESNO : MB_OK;
    switch (icon) {
    case MessageIcon::None:
        break;
    case MessageIcon::Information:
        flags |= MB_ICONINFORMATION;
        break;
    case MessageIcon::Warning:
        flags |= MB_ICONWARNING;
        break;
    case MessageIcon::Question:
        flags |= MB_ICONQUESTION;
        break;
    }
    return flags;
}

Win32MessageBoxBackend::Win32MessageBoxBackend(OwnerWindow ownerWindow)
    : ownerWindow_(std::move(ownerWindow)) {}

MessageAnswer Win32MessageBoxBackend::show(window::Window* owner, const std::string& text,
                                           const std::string& caption, MessageIcon icon,
                                           MessageButtons buttons) {
    HWND parent = openDialogWindow();
    if (parent == nullptr && ownerWindow_) {
        parent = ownerWindow_(owner);
    }
    // Only the owner's own thread may show a box on it: ending the box enables the owner again,
    // which waits for that thread. Boxes of other threads come here through the owner's queue
    // (Window::showMessageBoxLater); one that still does not is shown on its own.
    if (parent != nullptr && GetWindowThreadProcessId(parent, nullptr) != GetCurrentThreadId()) {
        parent = nullptr;
    }
    // Without an owner the box goes into the task bar's order of its own, and stays on top so
    // that it is seen.
    const UINT placement = parent == nullptr ? MB_TASKMODAL | MB_TOPMOST : MB_APPLMODAL;
    const int answer = MessageBoxW(parent, wideText(text).c_str(), wideText(caption).c_str(),
                                   messageBoxFlags(icon, buttons) | placement);
    if (buttons == MessageButtons::Ok) {
        return MessageAnswer::Ok;
    }
    // A box that could not be shown (0) is no yes.
    return answer == IDYES ? MessageAnswer::Yes : MessageAnswer::No;
}

} // namespace platform::win32

} // namespace quorvane
