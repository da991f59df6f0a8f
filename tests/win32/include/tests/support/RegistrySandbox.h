#pragma once
// The Windows tests' stand-in for a fresh home: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE of this
// process are pointed at two new, empty keys (RegOverridePredefKey), so a test sees an empty
// registry and leaves the real one alone; the keys go when the sandbox does. A temporary folder
// comes with it, for the files a test writes. Sandboxes nest: when one goes, the one made
// before it is in force again.

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <windows.h>

namespace quorvane {

class RegistrySandbox {
public:
    RegistrySandbox() {
        static LONG serial = 0;
        char name[96];
        std::snprintf(name, sizeof name, "Software\\QuorvaneTests\\%lu-%lu-%ld",
                      GetCurrentProcessId(), GetTickCount(), InterlockedIncrement(&serial));
        path_ = name;
        // The sandbox's own keys are made under the real roots, before any override.
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        if (RegCreateKeyExA(HKEY_CURRENT_USER, (path_ + "\\user").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &user_, nullptr) != ERROR_SUCCESS ||
            RegCreateKeyExA(HKEY_CURRENT_USER, (path_ + "\\machine").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &machine_, nullptr) != ERROR_SUCCESS) {
            return;
        }
        previous_ = current();
        current() = this;
        apply();
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        root_ = (base / ("quorvane-" + path_.substr(path_.rfind('\\') + 1))).string();
        std::filesystem::create_directories(root_, error);
    }
    ~RegistrySandbox() {
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        if (current() == this) {
            current() = previous_;
            if (previous_ != nullptr) {
                previous_->apply();
            }
        }
        if (user_ != nullptr) {
            RegCloseKey(user_);
        }
        if (machine_ != nullptr) {
            RegCloseKey(machine_);
        }
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        std::error_code ignored;
        if (!root_.empty()) {
            std::filesystem::remove_all(root_, ignored);
        }
    }
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;

    [[nodiscard]] const std::string& root() const { return root_; }

    // The sandbox in force, or null.
    static RegistrySandbox*& current() {
        static RegistrySandbox* sandbox = nullptr;
        return sandbox;
    }
    // Removes every value below the sandbox's two roots; the keys stay, so handles opened on
    // them earlier go on working.
    void clearValues() const {
        clearValuesBelow(user_);
        clearValuesBelow(machine_);
    }

private:
    static void clearValuesBelow(HKEY key) {
        if (key == nullptr) {
            return;
        }
        char name[256];
        for (;;) {
            DWORD length = sizeof name;
            if (RegEnumValueA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                    ERROR_SUCCESS ||
                RegDeleteValueA(key, name) != ERROR_SUCCESS) {
                break;
            }
        }
        for (DWORD index = 0;; ++index) {
            DWORD length = sizeof name;
            if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS) {
                break;
            }
            HKEY child = nullptr;
            if (RegOpenKeyExA(key, name, 0, KEY_ALL_ACCESS, &child) == ERROR_SUCCESS) {
                clearValuesBelow(child);
                RegCloseKey(child);
            }
        }
    }

    void apply() const {
        RegOverridePredefKey(HKEY_CURRENT_USER, user_);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_);
    }

    RegistrySandbox* previous_ = nullptr;
    std::string path_;
    std::string root_;
    HKEY user_ = nullptr;
    HKEY machine_ = nullptr;
};

} // namespace quorvane
