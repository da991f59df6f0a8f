#include "platform/system/System.h"

#include "platform/system/FileDescriptor.h"
#include "platform/system/PlatformVersionNative.h"
#include "platform/system/Viewer.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace quorvane {

namespace platform::system {

namespace {

constexpr const char* applicationFolder = "quorvane";
// The installed data folder as seen from the installed program's folder; the build sets it from
// the install layout ("../share/quorvane" for bin and share under one prefix).
#ifndef QUOR_DATA_FROM_PROGRAM
#define QUOR_DATA_FROM_PROGRAM "../share/quorvane"
#endif
constexpr const char* populationFileName = "/quor31.dat";
// User folders are private, as the base directory rules ask.
constexpr mode_t systemDirectoryMode = 0700;

// The base directory rules ignore a variable that is unset, empty or relative.
std::optional<std::string> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::string(value);
}

std::string underHome(const char* relative) {
    std::string home = homeDirectory();
    if (home.empty()) {
        return {};
    }
    if (home.back() != '/') {
        home += '/';
    }
    return home + relative;
}

uint32_t leadingNumber(const char*& p) {
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    return value;
}

} // namespace

PlatformVersion realPlatformVersion() {
    PlatformVersion version;
    utsname names{};
    if (uname(&names) == 0) {
        const char* p = names.release;
        version.majorVersion = leadingNumber(p);
        if (*p == '.') {
            ++p;
            version.minorVersion = leadingNumber(p);
        }
    }
    return version;
}

std::string homeDirectory() {
    if (std::optional<std::string> home = absoluteVariable("HOME")) {
        return *home;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

std::string configHome() {
    if (std::optional<std::string> dir = absoluteVariable("XDG_CONFIG_HOME")) {
        return *dir;
    }
    return underHome(".config");
}

std::vector<std::string> configDirectories() {
    const char* value = std::getenv("XDG_CONFIG_DIRS");
    std::string_view list = value != nullptr ? value : "";
    std::vector<std::string> directories;
    while (!list.empty()) {
        size_t colon = list.find(':');
        std::string_view entry = list.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') {
            directories.emplace_back(entry);
        }
        if (colon == std::string_view::npos) {
            break;
        }
        list.remove_prefix(colon + 1);
    }
    if (directories.empty()) {
        directories.emplace_back("/etc/xdg");
    }
    return directories;
}

std::string firstConfigDirectory() {
    return configDirectories().front();
}

std::string dataHome() {
    if (std::optional<std::string> dir = absoluteVariable("XDG_DATA_HOME")) {
        return *dir;
    }
    return underHome(".local/share");
}

bool createDirectories(const std::string& path, uint32_t mode) {
    if (path.empty()) {
        return false;
    }
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        return S_ISDIR(status.st_mode);
    }
    // Each folder made takes the owner of the one it is made in, where root makes it in a
    // user's folder (see giveToFolderOwner).
    auto make = [mode](const std::string& folder) {
        if (mkdir(folder.c_str(), static_cast<mode_t>(mode)) == 0) {
            FileDescriptor made(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            const size_t slash = folder.rfind('/');
            if (made.valid() && slash != std::string::npos && slash > 0) {
                giveToFolderOwner(made.get(), folder.substr(0, slash));
            }
            return true;
        }
        return errno == EEXIST;
    };
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (!make(path.substr(0, slash))) {
            return false;
        }
    }
    if (!make(path)) {
        return false;
    }
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string systemDirectory() {
    std::string base = dataHome();
    if (base.empty()) {
        return {};
    }
    if (base.back() != '/') {
        base += '/';
    }
    std::string directory = base + applicationFolder;
    createDirectories(directory, systemDirectoryMode);
    return directory;
}

std::string populationFilePath() {
    std::string directory = systemDirectory();
    return directory.empty() ? std::string() : directory + populationFileName;
}

std::vector<std::string> populationFileLocations() {
    std::string path = populationFilePath();
    return path.empty() ? std::vector<std::string>() : std::vector<std::string>{path};
}

std::string programsFolder() {
    std::string base = dataHome();
    if (base.empty()) {
        return {};
    }
    if (base.back() != '/') {
        base += '/';
    }
    return base + "applications";
}

std::string installedDataDirectory() {
    std::string program = programDirectory();
    if (program.empty()) {
        return {};
    }
    std::string folder = program + "/" + QUOR_DATA_FROM_PROGRAM;
    char* resolved = realpath(folder.c_str(), nullptr);
    if (resolved == nullptr) {
        return {};
    }
    std::string result = resolved;
    std::free(resolved);
    return result;
}

std::string currentDirectory() {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() >= (size_t{1} << 20)) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::string platformFileName(std::string_view systemName) {
    std::string name(systemName);
    for (char& c : name) {
        if (c == '\\') {
            c = '/';
        }
    }
    return name;
}

} // namespace platform::system

} // namespace quorvane
