// The installer's file work with the platform's own wide calls, so that any folder name is
// reached. A replaced file goes through a temporary file in the target's folder that MoveFileEx
// puts in its place, so a reader sees the old file or the whole new one.
#include "platform/system/FileOperations.h"
#include "platform/win32/WideText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <windows.h>

namespace quorvane {

namespace platform::system {

using win32::openFile;
using win32::wideText;

namespace {

std::wstring folderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

// A fresh temporary file beside target; empty when the folder cannot be written.
std::wstring temporaryBeside(const std::wstring& target) {
    wchar_t name[MAX_PATH] = {};
    if (GetTempFileNameW(folderOf(target).c_str(), L"quo", 0, name) == 0) {
        return {};
    }
    return name;
}

bool putInPlace(const std::wstring& temporary, const std::wstring& target) {
    if (MoveFileExW(temporary.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
        return true;
    }
    DeleteFileW(temporary.c_str());
    return false;
}

DWORD attributesOf(const std::string& path) {
    return GetFileAttributesW(wideText(path).c_str());
}

bool missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace

bool canOpenForReading(const std::string& path) {
    std::FILE* file = openFile(path, L"rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

bool isSameFile(const std::string& first, const std::string& second) {
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::path(wideText(first)),
                                       std::filesystem::path(wideText(second)), error) &&
           !error;
}

bool copyFile(const std::string& source, const std::string& target) {
    const DWORD attributes = attributesOf(source);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    const std::wstring wideTarget = wideText(target);
    const std::wstring temporary = temporaryBeside(wideTarget);
    if (temporary.empty()) {
        return false;
    }
    if (CopyFileW(wideText(source).c_str(), temporary.c_str(), FALSE) == 0) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return putInPlace(temporary, wideTarget);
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
    const std::wstring target = wideText(path);
    const std::wstring temporary = temporaryBeside(target);
    if (temporary.empty()) {
        return fail("the folder cannot be written");
    }
    std::FILE* file = _wfopen(temporary.c_str(), L"wb");
    bool written =
        file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int error = errno;
    if (file != nullptr) {
        written = std::fclose(file) == 0 && written;
    }
    if (!written) {
        DeleteFileW(temporary.c_str());
        return fail(std::strerror(error != 0 ? error : EIO));
    }
    return putInPlace(temporary, target) || fail("the file could not be put in place");
}

std::FILE* openRegularFile(const std::string& path, OpenStatus& status, std::string& reason) {
    const DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const bool gone = missing(GetLastError());
        status = gone ? OpenStatus::Missing : OpenStatus::Refused;
        reason = gone ? "No such file or directory" : "the file cannot be read";
        return nullptr;
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        status = OpenStatus::Refused;
        reason = "not a regular file";
        return nullptr;
    }
    std::FILE* file = openFile(path, L"rb");
    if (file == nullptr) {
        status = OpenStatus::Refused;
        reason = std::strerror(errno);
        return nullptr;
    }
    status = OpenStatus::Opened;
    return file;
}

std::string replacementProblem(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return missing(GetLastError()) ? std::string() : std::string("the file cannot be read");
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return "not a regular file";
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return "the file is read-only";
    }
    std::FILE* file = openFile(path, L"r+b");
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
    return removeFile(path) == Removal::Removed;
}

Removal removeFile(const std::string& path) {
    if (path.empty()) {
        return Removal::Missing;
    }
    if (DeleteFileW(wideText(path).c_str()) != 0) {
        return Removal::Removed;
    }
    return missing(GetLastError()) ? Removal::Missing : Removal::Refused;
}

bool removeDirectory(const std::string& path) {
    return RemoveDirectoryW(wideText(path).c_str()) != 0;
}

} // namespace platform::system

} // namespace quorvane
