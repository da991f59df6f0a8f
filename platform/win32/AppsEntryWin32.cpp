// The Uninstall key, under HKEY_LOCAL_MACHINE for every user or HKEY_CURRENT_USER for one, is
// what Settings > Apps and Programs and Features list; their Uninstall button runs the
// UninstallString. Written and removed with the registry's own wide calls.
#include "platform/system/AppsEntry.h"
#include "platform/win32/ModulePath.h"
#include "platform/win32/WideText.h"

#include <windows.h>

namespace quorvane {

namespace platform::system {

using win32::wideText;

namespace {

constexpr const wchar_t* uninstallKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvane 3.1";

bool setWideText(HKEY key, const wchar_t* name, const std::wstring& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool setText(HKEY key, const wchar_t* name, const std::string& value) {
    return setWideText(key, name, wideText(value));
}

bool setNumber(HKEY key, const wchar_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value) == ERROR_SUCCESS;
}

// The folder's files in kilobytes, as the list shows a program's size.
DWORD folderKilobytes(const std::string& folder) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(wideText(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    ULONGLONG bytes = 0;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            bytes += (ULONGLONG(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        }
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
    return static_cast<DWORD>((bytes + 1023) / 1024);
}

bool removeFrom(HKEY root) {
    const LSTATUS result = RegDeleteTreeW(root, uninstallKey);
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

} // namespace

bool registerAppsEntry(const AppsEntry& entry, AppsScope scope) {
    const HKEY root = scope == AppsScope::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, uninstallKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const std::wstring program = win32::programFile();
    const std::wstring uninstall = program.empty() ? program : L"\"" + program + L"\"";
    const bool written = !uninstall.empty() && setText(key, L"DisplayName", entry.name) &&
                         setText(key, L"DisplayVersion", entry.version) &&
                         setText(key, L"Publisher", entry.publisher) &&
                         setText(key, L"InstallLocation", entry.folder) &&
                         setWideText(key, L"UninstallString", uninstall) &&
                         setText(key, L"DisplayIcon", entry.icon) &&
                         setNumber(key, L"EstimatedSize", folderKilobytes(entry.folder)) &&
                         // Removing is all the installer offers: no change, no repair.
                         setNumber(key, L"NoModify", 1) && setNumber(key, L"NoRepair", 1);
    RegCloseKey(key);
    return written;
}

bool removeAppsEntry() {
    const bool machine = removeFrom(HKEY_LOCAL_MACHINE);
    const bool user = removeFrom(HKEY_CURRENT_USER);
    return machine && user;
}

} // namespace platform::system

} // namespace quorvane
