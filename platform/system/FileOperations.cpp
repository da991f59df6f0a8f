#include "platform/system/FileOperations.h"

#include "platform/system/FileDescriptor.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::system {

namespace {

// Copies go through the page cache in blocks of this size.
constexpr size_t copyBlockBytes = 64 * 1024;

// A temporary file beside path: "<folder>/.<name>.XXXXXX", hidden from menus and listings.
std::string temporaryPattern(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "/." + name + ".XXXXXX";
}

// Fills a temporary file beside target through fill(fd), gives it the mode, flushes it and
// renames it over target. The temporary file is gone again on any failure.
template <typename Fill>
bool replaceThrough(const std::string& target, uint32_t mode, Fill fill) {
    if (target.empty() || target.back() == '/') {
        return false;
    }
    std::string temporary = temporaryPattern(target);
    FileDescriptor out(mkostemp(temporary.data(), O_CLOEXEC));
    if (!out.valid()) {
        return false;
    }
    bool ok = fill(out.get()) && fchmod(out.get(), static_cast<mode_t>(mode)) == 0 &&
              fsync(out.get()) == 0;
    ok = out.close() && ok;
    if (ok && std::rename(temporary.c_str(), target.c_str()) == 0) {
        return true;
    }
    ::unlink(temporary.c_str());
    return false;
}

} // namespace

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
    return replaceThrough(target, status.st_mode & 0777, [&](int out) {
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

bool writeFileReplacing(const std::string& path, std::string_view bytes, uint32_t mode) {
    return replaceThrough(path, mode,
                          [&](int out) { return writeAll(out, bytes.data(), bytes.size()); });
}

bool deleteFile(const std::string& path) {
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

bool removeDirectory(const std::string& path) {
    return !path.empty() && ::rmdir(path.c_str()) == 0;
}

} // namespace platform::system
