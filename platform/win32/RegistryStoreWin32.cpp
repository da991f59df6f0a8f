// The registry of this platform is the real one: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE at the
// same key paths and value names as everywhere, REG_DWORD and REG_SZ values. Where the user may
// not create or write a key (HKEY_LOCAL_MACHINE without administrator rights) the key is opened
// for reading only, so the saver still finds what the installer recorded; its writes then fail.
// Names and texts are the program's UTF-8 and the registry's UTF-16, through the wide calls, so a
// "directory" outside the ANSI code page is stored as it is.
#include "platform/registry/RegistryStore.h"
#include "platform/win32/WideText.h"

#include <new>
#include <vector>
#include <windows.h>

namespace quorvane {

namespace platform::registry {

using win32::utf8Text;
using win32::wideText;

struct KeyHandle {
    HKEY key = nullptr;
};

namespace {

HKEY rootKey(Root root) {
    switch (root) {
    case Root::CurrentUser:
        return HKEY_CURRENT_USER;
    case Root::LocalMachine:
        return HKEY_LOCAL_MACHINE;
    }
    return HKEY_CURRENT_USER;
}

// The same key names the text store accepts: no empty path, no "\" at either end or twice in a
// row, no control character.
bool isKeyPath(std::string_view path) {
    if (path.empty() || path.front() == '\\' || path.back() == '\\' ||
        path.find("\\\\") != std::string_view::npos) {
        return false;
    }
    for (char c : path) {
        if (static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
    }
    return true;
}

bool hasZeroByte(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

} // namespace

// The registry is no file of ours: its root's name stands for it.
std::string storeFilePath(Root root) {
    return std::string(rootName(root));
}

KeyHandle* openKey(Root root, std::string_view path) {
    if (!isKeyPath(path)) {
        return nullptr;
    }
    const std::wstring name = wideText(path);
    HKEY key = nullptr;
    if (RegCreateKeyExW(rootKey(root), name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS &&
        RegOpenKeyExW(rootKey(root), name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return nullptr;
    }
    auto* handle = new (std::nothrow) KeyHandle{key};
    if (handle == nullptr) {
        RegCloseKey(key);
    }
    return handle;
}

void closeKey(KeyHandle* key) {
    if (key == nullptr) {
        return;
    }
    RegCloseKey(key->key);
    delete key;
}

std::optional<Value> queryValue(const KeyHandle& key, std::string_view name) {
    if (hasZeroByte(name)) {
        return std::nullopt;
    }
    const std::wstring valueName = wideText(name);
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key.key, valueName.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS ||
        size > maxStoreBytes) {
        return std::nullopt;
    }
    if (type == REG_DWORD) {
        DWORD value = 0;
        size = sizeof value;
        if (RegQueryValueExW(key.key, valueName.c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
            type != REG_DWORD || size != sizeof value) {
            return std::nullopt;
        }
        return Value::ofDword(value);
    }
    if (type != REG_SZ) {
        return std::nullopt;
    }
    // One character more than asked for, so a value stored without its zero still ends in one.
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 2, L'\0');
    size = static_cast<DWORD>((text.size() - 1) * sizeof(wchar_t));
    if (RegQueryValueExW(key.key, valueName.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    return Value::ofText(utf8Text(std::wstring_view(text.data())));
}

bool setValue(const KeyHandle& key, std::string_view name, const Value& value) {
    if (hasZeroByte(name)) {
        return false;
    }
    const std::wstring valueName = wideText(name);
    switch (value.type) {
    case ValueType::Dword: {
        const DWORD dword = value.dword;
        return RegSetValueExW(key.key, valueName.c_str(), 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&dword), sizeof dword) == ERROR_SUCCESS;
    }
    case ValueType::Sz: {
        if (hasZeroByte(value.text)) {
            return false;
        }
        // Stored with its terminating zero.
        const std::wstring text = wideText(value.text);
        return RegSetValueExW(key.key, valueName.c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) ==
               ERROR_SUCCESS;
    }
    }
    return false;
}

} // namespace platform::registry

} // namespace quorvane
