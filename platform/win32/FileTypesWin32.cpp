// The file types of this user: HKEY_CURRENT_USER\Software\Classes, which Explorer reads over the
// computer's own classes. The extension's entry names the ProgID; the ProgID holds the
// description, the icon and the command Explorer runs for "Open". Written and removed with the
// registry's own wide calls; Explorer is told once the associations have changed.
#include "platform/system/FileTypes.h"
#include "platform/win32/WideText.h"

#include <windows.h>
// The shell's notification builds on the types of windows.h.
#include <shlobj.h>

namespace quorvane {

namespace platform::system {

using win32::wideText;

namespace {

const std::wstring classes = L"Software\\Classes\\";

// Sets the key's value (the default one for an empty name), making the key as needed.
bool setText(const std::wstring& key, const wchar_t* name, const std::wstring& text) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &handle, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const bool written =
        RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(handle);
    return written;
}

// The key's default value, or empty.
std::wstring defaultText(const std::wstring& key) {
    wchar_t text[256] = {};
    DWORD size = sizeof text - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text,
                     &size) != ERROR_SUCCESS) {
        return {};
    }
    return text;
}

bool removeTree(const std::wstring& key) {
    const LSTATUS result = RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
        return false;
    }
    // The tree's own key goes as well.
    const LSTATUS own = RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    return own == ERROR_SUCCESS || own == ERROR_FILE_NOT_FOUND;
}

void tellExplorer() {
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

} // namespace

bool registerFileType(const FileType& type) {
    const std::wstring progId = classes + wideText(type.progId);
    const std::wstring program = L"\"" + wideText(type.program) + L"\"";
    const bool written =
        setText(progId, nullptr, wideText(type.description)) &&
        setText(progId + L"\\DefaultIcon", nullptr, program + L",0") &&
        setText(progId + L"\\shell\\open\\command", nullptr,
                program + L" " + wideText(type.arguments) + L" \"%1\"") &&
        setText(classes + wideText(type.extension), nullptr, wideText(type.progId)) &&
        setText(classes + wideText(type.extension), L"Content Type", wideText(type.contentType));
    tellExplorer();
    return written;
}

bool removeFileType(const FileType& type) {
    const std::wstring extension = classes + wideText(type.extension);
    bool removed = removeTree(classes + wideText(type.progId));
    if (defaultText(extension) == wideText(type.progId)) {
        removed = removeTree(extension) && removed;
    }
    tellExplorer();
    return removed;
}

} // namespace platform::system

} // namespace quorvane
