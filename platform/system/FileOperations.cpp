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

// Removes what writers that are gone left of their temporary files for this target:
// ".<name>.<pid>.XXXXXX" whose process no longer runs, or that is older than any save takes.
void removeStaleTemporaries(const TemporaryName& name) {
    DIR* folder = opendir(name.folder.c_str());
    if (folder == nullptr) {
        return;
    }
    const time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(folder)) {
        std::string_view file(entry->d_name);
        if (file.substr(0, name.prefix.size()) != name.prefix) {
            continue;
        }
        std::string_view rest = file.substr(name.prefix.size());
        size_t dot = rest.find('.');
        if (dot == 0 || dot == std::string_view::npos || rest.size() - dot - 1 != 6) {
            continue;
        }
        long pid = 0;
        bool digits = dot <= 9;
        for (char c : rest.substr(0, dot)) {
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

// Fills a temporary file beside target through fill(fd), gives it the mode, flushes it and
// renames it over target. The temporary file is gone again on any failure; reason says why.
template <typename Fill>
bool replaceThrough(const std::string& target, uint32_t mode, std::string* reason, Fill fill) {
    auto fail = [&](int error) {
        if (reason != nullptr) {
            *reason = reasonOf(error);
        }
        return false;
    };
    if (target.empty() || target.back() == '/') {
        return fail(EISDIR);
    }
    // A device, a FIFO or a folder at the name is never renamed over ("--png /dev/full").
    struct stat existing {};
    if (stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        if (reason != nullptr) {
            *reason = "not a regular file";
        }
        return false;
    }
    const TemporaryName name = temporaryNameOf(target);
    removeStaleTemporaries(name);
    std::string temporary = name.folder + "/" + name.prefix + std::to_string(getpid()) + ".XXXXXX";
    FileDescriptor out(mkostemp(temporary.data(), O_CLOEXEC));
    if (!out.valid()) {
        return fail(errno);
    }
    errno = 0;
    bool ok = fill(out.get()) && fchmod(out.get(), static_cast<mode_t>(mode)) == 0 &&
              fsync(out.get()) == 0;
    int error = errno;
    if (!out.close() && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temporary.c_str(), target.c_str()) == 0) {
        return true;
    }
    if (ok) {
        error = errno;
    }
    ::unlink(temporary.c_str());
    return fail(error != 0 ? error : EIO);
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
    return replaceThrough(target, status.st_mode & 0777, nullptr, [&](int out) {
        char block[copyBlockBytes];
        while (true) {
            ssize_t got = ::read(in.get(), block, sizeof block);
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
    });
}

bool writeFileReplacing(const std::string& path, std::string_view bytes, uint32_t mode,
                        std::string* reason) {
    return replaceThrough(path, mode, reason,
                          [&](int out) { return writeAll(out, bytes.data(), bytes.size()); });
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
