#include "platform/registry/RegistryStore.h"

#include "platform/system/FileDescriptor.h"
#include "platform/system/System.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quorvane {

namespace platform::registry {

struct KeyHandle {
    Root root;
    std::string keyName; // root name first: "HKEY_CURRENT_USER\Software\..."
};

namespace {

constexpr const char* lockSuffix = ".lock";
constexpr const char* temporarySuffix = ".tmp";
constexpr size_t readChunkBytes = 16384;
constexpr auto lockRetryFirst = std::chrono::milliseconds(1);
constexpr auto lockRetryMost = std::chrono::milliseconds(16);
// The longest a write waits while other writers take their turns before it.
constexpr auto lockWaitWhileOthersWrite = std::chrono::seconds(60);

enum class ReadStatus { Read, Missing, Failed };

struct StoreContents {
    ReadStatus status = ReadStatus::Missing;
    std::string bytes;
    bool complete = true; // false when the file is larger than maxStoreBytes
};

StoreContents readStore(const std::string& path) {
    StoreContents contents;
    if (path.empty()) {
        contents.status = ReadStatus::Failed;
        return contents;
    }
    // Not blocking, so a FIFO put in the file's place cannot hang us; it is refused below.
    platform::system::FileDescriptor file(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.valid()) {
        contents.status = errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
        return contents;
    }
    struct stat status {};
    if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        contents.status = ReadStatus::Failed;
        return contents;
    }
    contents.status = ReadStatus::Read;
    // One byte past the limit tells a file that is too large.
    char chunk[readChunkBytes];
    while (contents.bytes.size() <= maxStoreBytes) {
        size_t wanted = std::min(sizeof chunk, maxStoreBytes + 1 - contents.bytes.size());
        ssize_t got = ::read(file.get(), chunk, wanted);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            contents.status = ReadStatus::Failed;
            contents.bytes.clear();
            return contents;
        }
        if (got == 0) {
            break;
        }
        contents.bytes.append(chunk, static_cast<size_t>(got));
    }
    if (contents.bytes.size() > maxStoreBytes) {
        // Read what fits, up to its last whole line.
        contents.complete = false;
        size_t lastNewline = contents.bytes.rfind('\n', maxStoreBytes - 1);
        contents.bytes.resize(lastNewline == std::string::npos ? 0 : lastNewline + 1);
    }
    return contents;
}

RegistryText readText(const std::string& path) {
    StoreContents contents = readStore(path);
    if (contents.status != ReadStatus::Read) {
        return {};
    }
    return parseRegistryText(contents.bytes);
}

std::string folderOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

LockPatience& processPatience() {
    static LockPatience patience;
    return patience;
}

// What the store file is now: every write puts a new file in its place, so a change of this
// tells that writers are taking their turns.
struct StoreStamp {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t modified = 0; // nanoseconds
    off_t size = -1;
    bool operator==(const StoreStamp&) const = default;
};

StoreStamp stampOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return {};
    }
    return {status.st_dev, status.st_ino,
            int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec, status.st_size};
}

// Waits for the lock. A lock that stays with one holder for lockWaitLimit, the store unchanged,
// belongs to a stopped or hostile process: the write fails. While the store changes, other
// writers are taking their turns (one hack per monitor, the settings dialog): the wait goes on,
// up to lockWaitWhileOthersWrite in all, so that no write is refused while the others finish.
bool lockExclusive(int fd, const std::string& storePath) {
    LockPatience& patience = processPatience();
    const auto start = std::chrono::steady_clock::now();
    auto deadline = start + patience.allowedWait(start);
    const auto last = start + lockWaitWhileOthersWrite;
    StoreStamp seen = stampOf(storePath);
    auto pause = lockRetryFirst;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            patience.acquired();
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (const StoreStamp current = stampOf(storePath); current != seen && now < last) {
            seen = current;
            deadline = std::max(deadline, now + lockWaitLimit);
            pause = lockRetryFirst;
        }
        if (now >= deadline) {
            patience.timedOut(now);
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, lockRetryMost);
    }
}

// Replaces the file at path by bytes: a temporary file beside the real file (through a
// symbolic link, so that a linked dotfile stays linked), flushed, then renamed over it.
bool replaceFile(const std::string& path, std::string_view bytes) {
    std::string target = path;
    struct stat link {};
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* resolved = realpath(path.c_str(), nullptr);
        if (resolved == nullptr) {
            return false;
        }
        target = resolved;
        std::free(resolved);
    }
    struct stat old {};
    bool hadFile = stat(target.c_str(), &old) == 0;

    // Only the lock holder uses this name; a leftover of a killed writer is removed first.
    std::string temporary = target + temporarySuffix;
    ::unlink(temporary.c_str());
    platform::system::FileDescriptor file(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!file.valid()) {
        return false;
    }
    // The file stays its owner's, with its mode; a new one in a user's folder is the user's.
    if (hadFile) {
        platform::system::keepOwner(file.get(), old);
        (void)fchmod(file.get(), old.st_mode & 07777);
    } else {
        platform::system::giveToFolderOwner(file.get(), folderOf(target));
    }
    bool written = platform::system::writeAll(file.get(), bytes.data(), bytes.size()) &&
                   fsync(file.get()) == 0;
    written = file.close() && written;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Under the file's lock, reads the file again and lets change edit it; writes it back when
// change reports an edit. The lock is released when its descriptor closes.
template <typename Change>
bool modifyStore(const StoreFile& file, Change&& change) {
    const std::string& path = file.path;
    if (path.empty()) {
        return false;
    }
    if (!platform::system::createDirectories(folderOf(path), file.folderMode)) {
        return false;
    }
    std::string lockPath = path + lockSuffix;
    platform::system::FileDescriptor lock(
        ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!lock.valid()) {
        return false;
    }
    platform::system::giveToFolderOwner(lock.get(), folderOf(path));
    if (!lockExclusive(lock.get(), path)) {
        return false;
    }
    StoreContents contents = readStore(path);
    if (contents.status == ReadStatus::Failed || !contents.complete) {
        return false;
    }
    // A file made read-only keeps its values, as a key without the right to set them.
    if (contents.status == ReadStatus::Read &&
        faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        return false;
    }
    RegistryText text = parseRegistryText(contents.bytes);
    if (!change(text)) {
        return true;
    }
    return replaceFile(path, formatRegistryText(text));
}

bool isValidPath(std::string_view path) {
    return !path.empty() && isValidKeyName(path);
}

std::string keyNameOf(Root root, std::string_view path) {
    std::string name(rootName(root));
    name += '\\';
    name += path;
    return name;
}

// Whether a write could be made in the file: what modifyStore needs, looked at without writing.
// A missing file needs a folder that can be made and written; one that is there must be read in
// full and be writable, in a folder that takes the new file; a lock beside it must open to write.
bool couldWrite(const StoreFile& file) {
    const std::string& path = file.path;
    if (path.empty()) {
        return false;
    }
    const StoreContents contents = readStore(path);
    if (contents.status == ReadStatus::Failed || !contents.complete) {
        return false;
    }
    const std::string lockPath = path + lockSuffix;
    if (access(lockPath.c_str(), F_OK) == 0 &&
        faccessat(AT_FDCWD, lockPath.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
        return false;
    }
    if (contents.status == ReadStatus::Read &&
        faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        return false;
    }
    // The nearest folder that is there must let us make what is missing below it.
    std::string folder = folderOf(path);
    struct stat status {};
    while (stat(folder.c_str(), &status) != 0) {
        if (errno != ENOENT || folder.find('/', 1) == std::string::npos) {
            return false;
        }
        folder = folderOf(folder);
    }
    return S_ISDIR(status.st_mode) &&
           faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool holdsKey(Root root, const std::string& keyName) {
    for (const StoreFile& file : readOrder(root)) {
        if (hasKey(readText(file.path), keyName)) {
            return true;
        }
    }
    return false;
}

// Tries the change on each file of the root's write order until one takes it; the path of
// that file, or nothing when none did.
template <typename Change>
std::optional<std::string> writeFirstTaken(Root root, Change&& change) {
    for (const StoreFile& file : writeOrder(root)) {
        if (modifyStore(file, change)) {
            return file.path;
        }
    }
    return std::nullopt;
}

} // namespace

std::chrono::steady_clock::duration
LockPatience::allowedWait(std::chrono::steady_clock::time_point now) {
    std::lock_guard guard(mutex_);
    if (hasTimedOut_ && now - lastTimeOut_ < lockQuietPeriod) {
        return std::chrono::steady_clock::duration::zero();
    }
    return lockWaitLimit;
}

void LockPatience::timedOut(std::chrono::steady_clock::time_point now) {
    std::lock_guard guard(mutex_);
    hasTimedOut_ = true;
    lastTimeOut_ = now;
}

void LockPatience::acquired() {
    std::lock_guard guard(mutex_);
    hasTimedOut_ = false;
}

std::string storeFilePath(Root root) {
    std::vector<StoreFile> files = writeOrder(root);
    return files.empty() ? std::string() : files.front().path;
}

KeyHandle* openKey(Root root, std::string_view path) {
    if (!isValidPath(path)) {
        return nullptr;
    }
    std::string keyName = keyNameOf(root, path);
    // Opening only reads. A key that no file holds yet opens where it could be made, and is made
    // with its first value, so a program that only looks leaves no file behind.
    if (!holdsKey(root, keyName)) {
        const std::vector<StoreFile> files = writeOrder(root);
        if (std::none_of(files.begin(), files.end(), couldWrite)) {
            return nullptr;
        }
    }
    return new KeyHandle{root, std::move(keyName)};
}

void closeKey(KeyHandle* key) {
    delete key;
}

std::optional<Value> queryValue(const KeyHandle& key, std::string_view name) {
    for (const StoreFile& file : readOrder(key.root)) {
        RegistryText text = readText(file.path);
        if (const Value* value = findValue(text, key.keyName, name)) {
            return *value;
        }
    }
    return std::nullopt;
}

bool setValue(const KeyHandle& key, std::string_view name, const Value& value) {
    if (name.find('\0') != std::string_view::npos || value.text.find('\0') != std::string::npos) {
        return false;
    }
    auto store = [&](RegistryText& text) {
        const Value* old = findValue(text, key.keyName, name);
        if (old != nullptr && *old == value) {
            return false;
        }
        setValue(text, key.keyName, name, value);
        return true;
    };
    std::optional<std::string> written = writeFirstTaken(key.root, store);
    if (!written) {
        return false;
    }
    // A file read before the written one would hide the new value where it holds an old one.
    for (const StoreFile& file : readOrder(key.root)) {
        if (file.path == *written) {
            break;
        }
        RegistryText text = readText(file.path);
        const Value* old = findValue(text, key.keyName, name);
        if (old != nullptr && *old != value && !modifyStore(file, store)) {
            return false;
        }
    }
    return true;
}

} // namespace platform::registry

} // namespace quorvane
