// The installer's file work with the platform's own calls. A replaced file goes through a
// temporary file in the target's folder that MoveFileEx puts in its place, so a reader sees the
// old file or the whole new one.
#include "platform/system/FileOperations.h"

#include <cstdio>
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
bool writeFileReplacing(const std::string& path, std::string_view bytes, uint32_t) {
    const std::string temporary = temporaryBeside(path);
    if (temporary.empty()) {
        return false;
    }
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    bool written =
        file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file != nullptr) {
        written = std::fclose(file) == 0 && written;
    }
    if (!written) {
        DeleteFileA(temporary.c_str());
        return false;
    }
    return putInPlace(temporary, path);
}

bool deleteFile(const std::string& path) {
    return DeleteFileA(path.c_str()) != 0;
}

bool removeDirectory(const std::string& path) {
    return RemoveDirectoryA(path.c_str()) != 0;
}

} // namespace platform::system
