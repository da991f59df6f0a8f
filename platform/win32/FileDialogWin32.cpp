/*
 * Shows the system's save dialog for a portable request and returns the chosen path as UTF-8, or
 * no value when none was chosen. chooseSaveFile keeps the converted texts in locals, points one
 * OPENFILENAMEW at them and blocks until the dialog closes. A request without a folder starts in
 * the user's documents folder.
 */
#include "platform/win32/FileDialogWin32.h"

#include "platform/win32/WideText.h"

// The common dialogs and the known folders build on the types of windows.h.
#include <algorithm>
#include <commdlg.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <vector>

namespace quorvane {

namespace platform::win32 {

Win32FileDialogBackend::Win32FileDialogBackend(OwnerWindow ownerWindow)
    : ownerWindow_(std::move(ownerWindow)) {}

namespace {

std::wstring documentsFolder() {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path) == S_OK && path != nullptr) {
        folder = path;
    }
    // The path has to be freed even when the call fails, and freeing null does nothing.
    CoTaskMemFree(path);
    return folder;
}

// "Biot files (*.biot)\0*.biot\0\0", the dialog's filter.
std::wstring filterOf(const window::SaveFileRequest& request) {
    const std::wstring pattern = L"*." + wideText(request.extension);
    std::wstring filter = wideText(request.filterName) + L" (" + pattern + L")";
    // The zeros go in as single characters, since appending a literal such as L"\0" would stop at
    // its first zero and add nothing.
    filter += L'\0';
    filter += pattern;
    filter += L'\0';
    filter += L'\0';
    return filter;
}

} // namespace

std::optional<std::string>
Win32FileDialogBackend::chooseSaveFile(window::Window* owner,
                                       const window::SaveFileRequest& request) {
    std::vector<wchar_t> name(32768, L'\0'); // room for a long path
    const std::wstring offered = wideText(request.fileName);
    // The last element stays zero to end the text. The dialog later writes the chosen path into
    // this same buffer.
    offered.copy(name.data(), std::min(offered.size(), name.size() - 1));
    const std::wstring folder =
        request.folder.empty() ? documentsFolder() : wideText(request.folder);
    const std::wstring title = wideText(request.title);
    const std::wstring filter = filterOf(request);
    const std::wstring extension = wideText(request.extension);

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = ownerWindow_ ? ownerWindow_(owner) : nullptr;
    dialog.lpstrFilter = request.extension.empty() ? nullptr : filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = static_cast<DWORD>(name.size());
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrTitle = title.c_str();
    dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    // OFN_NOCHANGEDIR keeps the program's current directory as it was, so relative paths still
    // work after the user has browsed elsewhere.
    dialog.Flags =
        OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_EXPLORER;
    if (GetSaveFileNameW(&dialog) == FALSE) {
        return std::nullopt; // cancelled, or the dialog could not be shown
    }
    return utf8Text(name.data());
}

} // namespace platform::win32

} // namespace quorvane
