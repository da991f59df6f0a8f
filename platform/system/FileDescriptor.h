#pragma once
// A POSIX file descriptor closed when it goes out of scope, and the write loop every file
// writer needs (a write may take fewer bytes than asked, or be interrupted by a signal).

#include <cerrno>
#include <cstddef>
#include <unistd.h>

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

} // namespace platform::system
