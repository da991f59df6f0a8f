// System information on Windows: the real system directory (where the population file and the
// installed saver live), the shell's folders, and the platform's own version.
#include "platform/win32/SystemWin32.h"

#include "platform/system/PlatformVersionNative.h"
#include "platform/system/System.h"
#include "platform/system/Viewer.h"

#include <filesystem>
#include <windows.h>
// The other Windows headers build on the types of windows.h.
#include <shlobj.h>
#include <system_error>

namespace platform::system {

namespace {

constexpr const char* populationFileName = "\\quor31.dat";

std::string shellFolder(int folder) {
    char path[MAX_PATH] = {};
    if (SHGetFolderPathA(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) {
        return {};
    }
    return path;
}

// Whether this user may make files in the folder: a probe that is gone again when closed.
bool mayWriteIn(const std::string& folder) {
    if (folder.empty()) {
        return false;
    }
    const std::string probe = folder + "\\.quor31.probe." + std::to_string(GetCurrentProcessId());
    const HANDLE handle =
        CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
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
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (GetVersionExA(&info) == 0) {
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
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return std::filesystem::is_directory(path, error);
}

std::string systemDirectory() {
    char path[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    return path;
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
    const std::string folder = userDataDirectory + "\\Quorvane";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string own = folder + populationFileName;
    if (GetFileAttributesA(own.c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetFileAttributesA(shared.c_str()) != INVALID_FILE_ATTRIBUTES) {
        CopyFileA(shared.c_str(), own.c_str(), TRUE); // never over a file of the user's own
    }
    return own;
}

std::string populationFilePath() {
    const std::string directory = systemDirectory();
    return populationFileIn(directory, dataHome(), mayWriteIn(directory));
}

std::string programsFolder() {
    return shellFolder(CSIDL_PROGRAMS);
}

// The installed files (the help page) lie beside the program on this platform.
std::string installedDataDirectory() {
    return programDirectory();
}

std::string currentDirectory() {
    const DWORD length = GetCurrentDirectoryA(0, nullptr);
    if (length == 0) {
        return {};
    }
    std::string path(length, '\0');
    const DWORD written = GetCurrentDirectoryA(length, path.data());
    if (written == 0 || written >= length) {
        return {};
    }
    path.resize(written);
    return path;
}

// The system's own file names are this platform's.
std::string platformFileName(std::string_view systemName) {
    return std::string(systemName);
}

} // namespace platform::system
