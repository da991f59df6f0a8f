#pragma once
// The registry of this platform: two roots, each kept in text files (see RegistryText.h);
// StoreFiles.h says which files and in which order. A read takes the value from the first file
// that holds it; a write goes to the first file of the write order that takes it, and a file read
// before that one which holds the value gets the new value too, so a write is what is read back.
//
// The saver, its previews and the installer are separate processes that share these files, so
// every read takes the file as it is on disk, and every write takes an exclusive lock on a
// lock file beside it ("user.reg.lock"), reads the file again, changes the one value, writes a
// temporary file in the same folder, flushes it to disk and renames it over the old one. Two
// writers never lose each other's values, and a writer killed half-way leaves the old file.
//
// Rights, in the registry's terms:
// - A key can be opened when it exists in a file we can read, or when we can create it: the
//   folder can be made and written and the file, if there is one, can be written. Opening
//   writes nothing: a key no file holds yet is made with its first value, so a program that only
//   reads (the settings dialog opened and closed, as root too) leaves no file and no lock.
// - A file that can be read but not written (a machine.reg installed by the administrator)
//   gives an open key whose reads work; its writes go to the next file of the write order (the
//   per-user machine store), and fail where there is none.
// - A write never replaces a file it could not read in full: a file that cannot be read, or
//   that is larger than maxStoreBytes, refuses every write, as a file without write rights does,
//   and stays as it is (its first maxStoreBytes are still read).

#include "platform/registry/RegistryText.h"
#include "platform/registry/StoreFiles.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

namespace platform::registry {

// The most of a store file that is read; a larger file is damaged, not ours to rewrite.
constexpr size_t maxStoreBytes = size_t{1} << 20; // bytes

// A writer holds a store's lock for one read and one small write. A lock held longer than
// lockWaitLimit while the store does not change belongs to a stopped or hostile process: the
// write fails rather than hang the caller. While the store changes, other writers are taking
// their turns, and the write waits for its own. Once a wait has timed out, the writes of the next
// lockQuietPeriod try the lock once and do not wait, so a start that opens and writes many keys is
// held up about a second in all, not a second for each.
constexpr auto lockWaitLimit = std::chrono::seconds(1);
constexpr auto lockQuietPeriod = std::chrono::seconds(30);

// How long this process still waits for a store's lock; one object for the process.
class LockPatience {
public:
    [[nodiscard]] std::chrono::steady_clock::duration
    allowedWait(std::chrono::steady_clock::time_point now);
    void timedOut(std::chrono::steady_clock::time_point now);
    // The lock was taken: whoever held it has let go, so the next wait is a full one again.
    void acquired();

private:
    std::mutex mutex_;
    bool hasTimedOut_ = false;
    std::chrono::steady_clock::time_point lastTimeOut_{};
};

// An open key: its root and path. Immutable while open, so any thread may use it.
struct KeyHandle;

// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE".
[[nodiscard]] std::string_view rootName(Root root);
// The file a write to the root tries first, from the current environment; empty when there is
// no home folder to put it in.
[[nodiscard]] std::string storeFilePath(Root root);

// Opens the key, creating it in the first file of the write order that takes it when no file
// holds it. Null when the path is not a key name (empty, "\\" at either end or twice in a row, a
// control character or a bracket) or the key neither exists nor can be created.
[[nodiscard]] KeyHandle* openKey(Root root, std::string_view path);
void closeKey(KeyHandle* key);

// The value as stored now in the first file that holds it, or nothing when no file holds the
// key and the value readably in a kind this store understands.
[[nodiscard]] std::optional<Value> queryValue(const KeyHandle& key, std::string_view name);
// Stores the value under the key (creating the key again if someone removed it). False when
// the store cannot be written, or the name or text holds a zero byte.
[[nodiscard]] bool setValue(const KeyHandle& key, std::string_view name, const Value& value);

} // namespace platform::registry

} // namespace quorvane
