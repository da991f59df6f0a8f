// Keeping a damaged file aside and opening a file to write from its start, with the platform's
// own calls (the rest of the file work is FileOperationsWin32.cpp).
#include "platform/system/FileOperations.h"
#include "platform/win32/WideText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <windows.h>

namespace quorvane {

namespace platform::system {

namespace {

bool notRegular(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0;
}

} // namespace

KeptAside keepAside(const std::string& source, const std::string& aside, std::string* reason) {
    // A second name of the same file where the volume has them (NTFS); a copy otherwise. Neither
    // replaces a file that is there.
    const std::wstring from = win32::wideText(source);
    const std::wstring to = win32::wideText(aside);
    if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr) != 0) {
        return KeptAside::Kept;
    }
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return KeptAside::AlreadyThere;
    }
    if (CopyFileW(from.c_str(), to.c_str(), TRUE) != 0) {
        return KeptAside::Kept;
    }
    error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return KeptAside::AlreadyThere;
    }
    if (reason != nullptr) {
        *reason = "the file could not be copied";
    }
    return KeptAside::Failed;
}

std::FILE* createRegularFile(const std::string& path, uint32_t, std::string& reason) {
    if (notRegular(GetFileAttributesW(win32::wideText(path).c_str()))) {
        reason = "not a regular file";
        return nullptr;
    }
    std::FILE* file = win32::openFile(path, L"wb");
    if (file == nullptr) {
        reason = std::strerror(errno);
    }
    return file;
}

} // namespace platform::system

} // namespace quorvane
