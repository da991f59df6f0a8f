#pragma once
// Registry access: one open key with typed reads that fall back and typed writes that report.
//
// Every integer is a REG_DWORD, every text a REG_SZ (its size counts the terminating zero). A
// key that cannot be opened leaves the object unopened: every read then gives its fallback or
// false, and every write returns false and changes nothing. A value of the wrong type, or a
// text that does not fit the caller's buffer, counts as missing.
//
// The saver's two process-wide keys are opened during static initialisation, before main runs,
// and closed at exit. An open key follows the environment it is used in (RegistryStore.h), so a
// test that points XDG_CONFIG_HOME elsewhere reads and writes there through the same objects.

#include "platform/registry/RegistryStore.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvane {

class RegistryKey {
public:
    RegistryKey() = default;
    virtual ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // True at once when already open; otherwise creates the key if missing and opens it.
    bool open(std::string_view path, platform::registry::Root root);
    [[nodiscard]] bool isOpen() const { return key_ != nullptr; }

    [[nodiscard]] int32_t readInt(std::string_view name, int32_t fallback) const;
    bool writeInt(std::string_view name, int32_t value);

    // Copies the text and its terminating zero into buffer; true only when the key is open, the
    // value is a REG_SZ and it fits in capacity bytes. On false the buffer is left as it was.
    bool readString(std::string_view name, char* buffer, size_t capacity) const;
    // As above; on any failure the buffer receives fallback (cut to fit the capacity).
    bool readString(std::string_view name, char* buffer, size_t capacity,
                    std::string_view fallback) const;
    // False when the key is not open, the store fails, or the text holds a zero byte.
    bool writeString(std::string_view name, std::string_view text);

private:
    platform::registry::KeyHandle* key_ = nullptr;
};

// HKEY_CURRENT_USER "Software\Quorvane\Saver\3.1": the settings and the network settings.
class SaverKey : public RegistryKey {
public:
    static constexpr std::string_view path = "Software\\Quorvane\\Saver\\3.1";
    static constexpr platform::registry::Root root = platform::registry::Root::CurrentUser;

    SaverKey();
};

// HKEY_CURRENT_USER "Software\Quorvane\Window\3.1": the world's "name".
class WindowKey : public RegistryKey {
public:
    static constexpr std::string_view path = "Software\\Quorvane\\Window\\3.1";
    static constexpr platform::registry::Root root = platform::registry::Root::CurrentUser;
    static constexpr size_t nameCapacity = 24; // bytes: 23 characters and the terminating zero

    WindowKey();

    // The stored "name", or the empty text when it is missing, not a text or too long. The
    // result lives in this object until the next readName.
    const char* readName();
    void writeName(std::string_view text);

private:
    char name_[nameCapacity] = {};
};

// HKEY_LOCAL_MACHINE "Software\Quorvane\3.1": "directory" and "dialup", written by the
// installer. Opened for as long as the object lives.
class InstallKey : public RegistryKey {
public:
    static constexpr std::string_view path = "Software\\Quorvane\\3.1";
    static constexpr platform::registry::Root root = platform::registry::Root::LocalMachine;

    InstallKey();
};

// The saver's process-wide keys, opened before main runs.
[[nodiscard]] SaverKey& theSaverKey();
[[nodiscard]] WindowKey& theWindowKey();

} // namespace quorvane
