#pragma once
// A POSIX file descriptor closed when it goes out of scope, and the write loop every file
// writer needs (a write may take fewer bytes than asked, or be interrupted by a signal).

#include <cerrno>
#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace platform::system {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it (another owner has taken it).
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and says whether the close (the last chance to hear of a write error) worked.
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return fd >= 0 && ::close(fd) == 0;
    }

private:
    int fd_;
};

// Writes all size bytes; false on the first error other than an interruption.
inline bool writeAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Owners of what we write. A replacement takes the owner and group of the file it replaces,
// where this process may give them (root may give any; another user only a group of their own):
// a file that root writes for a user (sudo keeps HOME) stays the user's.
inline void keepOwner(int fd, const struct stat& replaced) {
    if (geteuid() == 0) {
        (void)fchown(fd, replaced.st_uid, replaced.st_gid);
    } else if (replaced.st_gid != getegid()) {
        (void)fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
    }
}

// What root makes in a folder that belongs to a user (their configuration or data folder) is
// given to that user, so that the user can still read and change it. Others make only their own.
inline void giveToFolderOwner(int fd, const std::string& folder) {
    struct stat owner {};
    if (geteuid() == 0 && ::stat(folder.c_str(), &owner) == 0 && owner.st_uid != 0) {
        (void)fchown(fd, owner.st_uid, owner.st_gid);
    }
}

} // namespace platform::system

} // namespace quorvane
