// System information on Windows: the real system directory (where the population file and the
// installed saver live), the shell's folders, and the platform's own version. Every path comes
// from the wide calls and is handed on as UTF-8.
#include "platform/win32/SystemWin32.h"

#include "platform/system/PlatformVersionNative.h"
#include "platform/system/System.h"
#include "platform/system/Viewer.h"
#include "platform/win32/WideText.h"

#include <filesystem>
#include <windows.h>
// The other Windows headers build on the types of windows.h.
#include <shlobj.h>
#include <system_error>

namespace quorvane {

namespace platform::system {

using win32::utf8Text;
using win32::wideText;

namespace {

constexpr const char* populationFileName = "\\quor31.dat";
constexpr const char* ownFolderName = "\\Quorvane";

std::string shellFolder(int folder) {
    wchar_t path[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) {
        return {};
    }
    return utf8Text(path);
}

bool exists(const std::string& path) {
    return GetFileAttributesW(wideText(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whether this user may make files in the folder: a probe that is gone again when closed.
bool mayWriteIn(const std::string& folder) {
    if (folder.empty()) {
        return false;
    }
    const std::string probe = folder + "\\.quor31.probe." + std::to_string(GetCurrentProcessId());
    const HANDLE handle =
        CreateFileW(wideText(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(handle);
    return true;
}

} // namespace

PlatformVersion realPlatformVersion() {
    PlatformVersion version;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (GetVersionExW(&info) == 0) {
        return version;
    }
    switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32_NT:
        version.family = PlatformFamily::WindowsNT;
        break;
    case VER_PLATFORM_WIN32s:
        version.family = PlatformFamily::Win32s;
        break;
    default:
        version.family = PlatformFamily::Other;
        break;
    }
    version.majorVersion = info.dwMajorVersion;
    version.minorVersion = info.dwMinorVersion;
    return version;
}

std::string homeDirectory() {
    return shellFolder(CSIDL_PROFILE);
}

std::string configHome() {
    return shellFolder(CSIDL_APPDATA);
}

std::vector<std::string> configDirectories() {
    return {shellFolder(CSIDL_COMMON_APPDATA)};
}

std::string firstConfigDirectory() {
    return configDirectories().front();
}

std::string dataHome() {
    return shellFolder(CSIDL_LOCAL_APPDATA);
}

// The mode is a POSIX notion; folders here take the rights of the folder they are made in.
bool createDirectories(const std::string& path, uint32_t) {
    if (path.empty()) {
        return false;
    }
    const std::filesystem::path folder(wideText(path));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error);
}

std::string systemDirectory() {
    wchar_t path[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    return utf8Text(path);
}

std::string ownPopulationFolder(const std::string& userDataDirectory) {
    return userDataDirectory.empty() ? std::string() : userDataDirectory + ownFolderName;
}

std::string populationFileIn(const std::string& systemDirectory,
                             const std::string& userDataDirectory, bool systemWritable) {
    if (systemDirectory.empty()) {
        return {};
    }
    const std::string shared = systemDirectory + populationFileName;
    if (systemWritable || userDataDirectory.empty()) {
        return shared;
    }
    const std::string folder = ownPopulationFolder(userDataDirectory);
    const std::string own = folder + populationFileName;
    // The world carries on where it was only when the user's folder is first made: once the
    // folder is there, a file missing from it was erased (or never saved) and stays so.
    if (!exists(folder)) {
        (void)createDirectories(folder, 0700);
        if (exists(shared)) {
            CopyFileW(wideText(shared).c_str(), wideText(own).c_str(), TRUE);
        }
    }
    return own;
}

std::string populationFilePath() {
    const std::string directory = systemDirectory();
    return populationFileIn(directory, dataHome(), mayWriteIn(directory));
}

std::vector<std::string> populationFileLocations() {
    std::vector<std::string> places;
    const std::string directory = systemDirectory();
    if (!directory.empty()) {
        places.push_back(directory + populationFileName);
    }
    const std::string folder = ownPopulationFolder(dataHome());
    if (!folder.empty()) {
        places.push_back(folder + populationFileName);
    }
    return places;
}

std::string programsFolder() {
    return shellFolder(CSIDL_PROGRAMS);
}

// The installed files (the help page) lie beside the program on this platform.
std::string installedDataDirectory() {
    return programDirectory();
}

std::string currentDirectory() {
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    if (length == 0) {
        return {};
    }
    std::wstring path(length, L'\0');
    const DWORD written = GetCurrentDirectoryW(length, path.data());
    if (written == 0 || written >= length) {
        return {};
    }
    path.resize(written);
    return utf8Text(path);
}

// File names in their Windows form are this platform's already.
std::string platformFileName(std::string_view systemName) {
    return std::string(systemName);
}

} // namespace platform::system

} // namespace quorvane
