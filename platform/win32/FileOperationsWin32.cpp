// The installer's file work with the platform's own calls. A replaced file goes through a
// temporary file in the target's folder that MoveFileEx puts in its place, so a reader sees the
// old file or the whole new one.
#include "platform/system/FileOperations.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <windows.h>

namespace platform::system {

namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A fresh temporary file beside target; empty when the folder cannot be written.
std::string temporaryBeside(const std::string& target) {
    char name[MAX_PATH] = {};
    if (GetTempFileNameA(folderOf(target).c_str(), "quo", 0, name) == 0) {
        return {};
    }
    return name;
}

bool putInPlace(const std::string& temporary, const std::string& target) {
    if (MoveFileExA(temporary.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
        return true;
    }
    DeleteFileA(temporary.c_str());
    return false;
}

} // namespace

bool canOpenForReading(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

bool isSameFile(const std::string& first, const std::string& second) {
    std::error_code error;
    return std::filesystem::equivalent(first, second, error) && !error;
}

bool copyFile(const std::string& source, const std::string& target) {
    const DWORD attributes = GetFileAttributesA(source.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    const std::string temporary = temporaryBeside(target);
    if (temporary.empty()) {
        return false;
    }
    if (CopyFileA(source.c_str(), temporary.c_str(), FALSE) == 0) {
        DeleteFileA(temporary.c_str());
        return false;
    }
    return putInPlace(temporary, target);
}

// Windows files carry no permission bits: the mode is ignored.
bool writeFileReplacing(const std::string& path, std::string_view bytes, uint32_t,
                        std::string* reason) {
    const auto fail = [&](const char* why) {
        if (reason != nullptr) {
            *reason = why;
        }
        return false;
    };
    const std::string temporary = temporaryBeside(path);
    if (temporary.empty()) {
        return fail("the folder cannot be written");
    }
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    bool written =
        file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int error = errno;
    if (file != nullptr) {
        written = std::fclose(file) == 0 && written;
    }
    if (!written) {
        DeleteFileA(temporary.c_str());
        return fail(std::strerror(error != 0 ? error : EIO));
    }
    return putInPlace(temporary, path) || fail("the file could not be put in place");
}

std::FILE* openRegularFile(const std::string& path, OpenStatus& status, std::string& reason) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        status = missing ? OpenStatus::Missing : OpenStatus::Refused;
        reason = missing ? "No such file or directory" : "the file cannot be read";
        return nullptr;
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        status = OpenStatus::Refused;
        reason = "not a regular file";
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        status = OpenStatus::Refused;
        reason = std::strerror(errno);
        return nullptr;
    }
    status = OpenStatus::Opened;
    return file;
}

std::string replacementProblem(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? std::string()
                   : std::string("the file cannot be read");
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return "not a regular file";
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return "the file is read-only";
    }
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) {
        return std::strerror(errno);
    }
    std::fclose(file);
    return {};
}

// Links are rare here and MoveFileEx replaces a link itself: the path is written as it is.
std::string linkTarget(const std::string& path) {
    return path;
}

bool deleteFile(const std::string& path) {
    return DeleteFileA(path.c_str()) != 0;
}

bool removeDirectory(const std::string& path) {
    return RemoveDirectoryA(path.c_str()) != 0;
}

} // namespace platform::system
