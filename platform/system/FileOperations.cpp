#include "platform/system/FileOperations.h"

#include "platform/system/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace platform::system {

namespace {

// Copies go through the page cache in blocks of this size.
constexpr size_t copyBlockBytes = 64 * 1024;

// A temporary file that old is still counted as a writer's, even when its process number now
// belongs to another process.
constexpr time_t staleTemporarySeconds = 3600;
// The part of a target's name its temporary file keeps (a name may have 255 bytes; the
// temporary one adds its writer's number and six random letters).
constexpr size_t longestTemporaryStem = 200;
// Symbolic links followed at most, as the kernel does.
constexpr int maxLinkDepth = 40;

struct TemporaryName {
    std::string folder;
    std::string prefix; // ".<name>." : what every writer's temporary file starts with
};

TemporaryName temporaryNameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    TemporaryName name;
    name.folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    // A long name is shortened, so that the temporary name fits where the target's fits.
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    // Appended in place: GCC 12 at -O3 sees a false overlap (-Wrestrict) in "." + s + ".".
    name.prefix.reserve(std::min(file.size(), longestTemporaryStem) + 2);
    name.prefix += '.';
    name.prefix.append(file, 0, longestTemporaryStem);
    name.prefix += '.';
    return name;
}

std::string reasonOf(int error) {
    return std::strerror(error);
}

// Removes what writers that are gone left of their temporary files for this target, or for a
// file named after it: ".<name>.<pid>.XXXXXX" and ".<name>.<more>.<pid>.XXXXXX" (such as the
// copy a writer made of a damaged file to keep it aside), whose process no longer runs or that
// are older than any save takes.
void removeStaleTemporaries(const TemporaryName& name) {
    DIR* folder = opendir(name.folder.c_str());
    if (folder == nullptr) {
        return;
    }
    constexpr size_t randomPart = 6; // mkostemp's letters
    const time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(folder)) {
        std::string_view file(entry->d_name);
        if (file.substr(0, name.prefix.size()) != name.prefix) {
            continue;
        }
        std::string_view rest = file.substr(name.prefix.size());
        if (rest.size() < randomPart + 2 || rest[rest.size() - randomPart - 1] != '.') {
            continue;
        }
        std::string_view head = rest.substr(0, rest.size() - randomPart - 1);
        const size_t dot = head.rfind('.');
        const std::string_view number = dot == std::string_view::npos ? head : head.substr(dot + 1);
        long pid = 0;
        bool digits = !number.empty() && number.size() <= 9 && dot != 0;
        for (char c : number) {
            digits = digits && c >= '0' && c <= '9';
            pid = pid * 10 + (c - '0');
        }
        if (!digits || pid == getpid()) {
            continue;
        }
        const std::string full = name.folder + "/" + std::string(file);
        struct stat status {};
        if (lstat(full.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        const bool gone = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        if (gone || now - status.st_mtime > staleTemporarySeconds) {
            ::unlink(full.c_str());
        }
    }
    closedir(folder);
}

bool failWith(int error, std::string* reason) {
    if (reason != nullptr) {
        *reason = reasonOf(error != 0 ? error : EIO);
    }
    return false;
}

// Makes a temporary file for target in target's folder and fills it through fill(fd): with the
// owner and mode of the file it is to replace (replaced non-null), or else as a new file in the
// folder (mode), flushed to disk. Its name on success; empty, with nothing left behind, on
// failure.
template <typename Fill>
std::string fillTemporary(const std::string& target, uint32_t mode, const struct stat* replaced,
                          std::string* reason, Fill fill) {
    const TemporaryName name = temporaryNameOf(target);
    removeStaleTemporaries(name);
    std::string temporary = name.folder + "/" + name.prefix + std::to_string(getpid()) + ".XXXXXX";
    FileDescriptor out(mkostemp(temporary.data(), O_CLOEXEC));
    if (!out.valid()) {
        failWith(errno, reason);
        return {};
    }
    errno = 0;
    bool ok = fill(out.get());
    if (ok) {
        // The owner first: giving a file away clears its set-id bits, which the mode then sets.
        if (replaced != nullptr) {
            keepOwner(out.get(), *replaced);
        } else {
            giveToFolderOwner(out.get(), name.folder);
        }
        const mode_t bits = replaced != nullptr ? replaced->st_mode & 07777 : mode_t(mode);
        ok = fchmod(out.get(), bits) == 0 && fsync(out.get()) == 0;
    }
    int error = errno;
    if (!out.close() && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        failWith(error, reason);
        return {};
    }
    return temporary;
}

// Fills a temporary file beside target through fill(fd) and renames it over target. A target
// that is there keeps its owner, and its own mode (ModeOf::Replaced) or takes the given one
// (ModeOf::Given). The temporary file is gone again on any failure; reason says why.
enum class ModeOf { Given, Replaced };

template <typename Fill>
bool replaceThrough(const std::string& target, uint32_t mode, ModeOf modeOf, std::string* reason,
                    Fill fill) {
    if (target.empty() || target.back() == '/') {
        return failWith(EISDIR, reason);
    }
    // A device, a FIFO or a folder at the name is never renamed over ("--png /dev/full").
    struct stat existing {};
    const bool replacing = stat(target.c_str(), &existing) == 0;
    if (replacing && !S_ISREG(existing.st_mode)) {
        if (reason != nullptr) {
            *reason = "not a regular file";
        }
        return false;
    }
    if (replacing && modeOf == ModeOf::Given) {
        existing.st_mode = (existing.st_mode & ~mode_t(07777)) | mode_t(mode & 07777);
    }
    const std::string temporary =
        fillTemporary(target, mode, replacing ? &existing : nullptr, reason, fill);
    if (temporary.empty()) {
        return false;
    }
    if (std::rename(temporary.c_str(), target.c_str()) == 0) {
        return true;
    }
    const int error = errno;
    ::unlink(temporary.c_str());
    return failWith(error, reason);
}

bool copyInto(int in, int out) {
    char block[copyBlockBytes];
    while (true) {
        ssize_t got = ::read(in, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!writeAll(out, block, static_cast<size_t>(got))) {
            return false;
        }
    }
}

} // namespace

std::FILE* openRegularFile(const std::string& path, OpenStatus& status, std::string& reason) {
    // Not blocking, so a FIFO in the file's place cannot hang the caller; it is refused below.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        status = errno == ENOENT ? OpenStatus::Missing : OpenStatus::Refused;
        reason = reasonOf(errno);
        return nullptr;
    }
    FileDescriptor file(fd);
    struct stat info {};
    if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        status = OpenStatus::Refused;
        reason = "not a regular file";
        return nullptr;
    }
    const int flags = fcntl(file.get(), F_GETFL);
    std::FILE* stream = nullptr;
    if (flags >= 0 && fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) == 0) {
        stream = fdopen(file.get(), "rb");
    }
    if (stream == nullptr) {
        status = OpenStatus::Refused;
        reason = reasonOf(errno);
        return nullptr;
    }
    (void)file.release();
    status = OpenStatus::Opened;
    return stream;
}

std::string replacementProblem(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? std::string() : reasonOf(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return "not a regular file";
    }
    if (faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
        return "it cannot be read (" + reasonOf(errno) + ")";
    }
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        return "it is not writable (" + reasonOf(errno) + ")";
    }
    return {};
}

std::string linkTarget(const std::string& path) {
    std::string current = path;
    for (int depth = 0; depth < maxLinkDepth; ++depth) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(current.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            return current;
        }
        std::string next(target, static_cast<size_t>(length));
        if (next.front() != '/') {
            const size_t slash = current.rfind('/');
            next =
                (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + next;
        }
        current = std::move(next);
    }
    return current;
}

bool canOpenForReading(const std::string& path) {
    FileDescriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return in.valid();
}

bool isSameFile(const std::string& first, const std::string& second) {
    struct stat a {};
    struct stat b {};
    return stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool copyFile(const std::string& source, const std::string& target) {
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!in.valid() || fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    return replaceThrough(target, status.st_mode & 0777, ModeOf::Given, nullptr,
                          [&](int out) { return copyInto(in.get(), out); });
}

bool writeFileReplacing(const std::string& path, std::string_view bytes, uint32_t mode,
                        std::string* reason) {
    return replaceThrough(path, mode, ModeOf::Replaced, reason,
                          [&](int out) { return writeAll(out, bytes.data(), bytes.size()); });
}

KeptAside keepAside(const std::string& source, const std::string& aside, std::string* reason) {
    // A second name for the same file: made at once or not at all, never over another file.
    if (::link(source.c_str(), aside.c_str()) == 0) {
        return KeptAside::Kept;
    }
    if (errno == EEXIST) {
        return KeptAside::AlreadyThere;
    }
    if (errno != EPERM && errno != EXDEV && errno != EMLINK && errno != EOPNOTSUPP) {
        failWith(errno, reason);
        return KeptAside::Failed;
    }
    // No second names here: a whole copy, named as source's writers name theirs (so a save
    // removes what a killed copy left), put in place only where nothing is yet.
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!in.valid() || fstat(in.get(), &status) != 0) {
        failWith(errno, reason);
        return KeptAside::Failed;
    }
    const std::string copy = fillTemporary(source, status.st_mode & 07777, &status, reason,
                                           [&](int out) { return copyInto(in.get(), out); });
    if (copy.empty()) {
        return KeptAside::Failed;
    }
    if (renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
        return KeptAside::Kept;
    }
    const int error = errno;
    ::unlink(copy.c_str());
    if (error == EEXIST) {
        return KeptAside::AlreadyThere;
    }
    failWith(error, reason);
    return KeptAside::Failed;
}

std::FILE* createRegularFile(const std::string& path, uint32_t mode, std::string& reason) {
    // A FIFO, a device or a folder is refused before it is opened: opening a FIFO to write waits
    // for a reader, and a device must not be emptied.
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                          static_cast<mode_t>(mode));
    if (fd < 0) {
        reason = errno == ENXIO ? std::string("not a regular file") : reasonOf(errno);
        return nullptr;
    }
    FileDescriptor file(fd);
    if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        return nullptr;
    }
    const int flags = fcntl(file.get(), F_GETFL);
    if (ftruncate(file.get(), 0) != 0 || flags < 0 ||
        fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        reason = reasonOf(errno);
        return nullptr;
    }
    std::FILE* stream = fdopen(file.get(), "wb");
    if (stream == nullptr) {
        reason = reasonOf(errno);
        return nullptr;
    }
    (void)file.release();
    return stream;
}

bool deleteFile(const std::string& path) {
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

Removal removeFile(const std::string& path) {
    if (path.empty()) {
        return Removal::Missing;
    }
    if (::unlink(path.c_str()) == 0) {
        return Removal::Removed;
    }
    return errno == ENOENT || errno == ENOTDIR ? Removal::Missing : Removal::Refused;
}

bool removeDirectory(const std::string& path) {
    return !path.empty() && ::rmdir(path.c_str()) == 0;
}

} // namespace platform::system

} // namespace quorvane
