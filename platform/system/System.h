#pragma once
// System information: where the system's folders are on this platform, and which platform
// this is. Folders follow the XDG base directory rules: a variable that is unset, empty or not
// an absolute path gives its default. Windows writes "\" in file names; here it is "/".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

namespace platform::system {

// $HOME, or the user database's home folder when HOME is unset; empty when neither exists.
[[nodiscard]] std::string homeDirectory();
// $XDG_CONFIG_HOME, default ~/.config. Empty when there is no home folder.
[[nodiscard]] std::string configHome();
// The absolute entries of $XDG_CONFIG_DIRS in order, most important first; /etc/xdg alone when
// there is none.
[[nodiscard]] std::vector<std::string> configDirectories();
// The first of configDirectories().
[[nodiscard]] std::string firstConfigDirectory();
// $XDG_DATA_HOME, default ~/.local/share. Empty when there is no home folder.
[[nodiscard]] std::string dataHome();

// The system directory: dataHome()/quorvane, created (with its parents) on each call if it is
// missing. Empty when there is no home folder; the path is returned even when it cannot be
// created, and the file operations on it fail.
[[nodiscard]] std::string systemDirectory();
// systemDirectory() + "/quor31.dat"; empty when the system directory is.
[[nodiscard]] std::string populationFilePath();
// Every place the population file may be kept for this user (on Windows the system directory
// and the user's own folder); what removing the program deletes.
[[nodiscard]] std::vector<std::string> populationFileLocations();
// The programs folder of the user's menus: dataHome()/applications, not created here. Empty
// when there is no home folder.
[[nodiscard]] std::string programsFolder();
// The folder of the files an installed program shares ($prefix/share/quorvane, the help page),
// found from the running program's folder, so that an installed tree may be moved as a whole.
// Empty when it does not exist.
[[nodiscard]] std::string installedDataDirectory();
// The current directory (the installation directory when the installer runs); empty when it
// cannot be found.
[[nodiscard]] std::string currentDirectory();
// A file name given in its Windows form ("\Quorvane 3,1.scr"), in this platform's form.
[[nodiscard]] std::string platformFileName(std::string_view systemName);

// The length of a UTF-8 text in 16-bit characters, as the Windows wide calls and its
// link store count a path: one for each character, two for those beyond the first 65536.
[[nodiscard]] size_t wideLength(std::string_view text);

// Creates the folder and its missing parents with the given mode; true when it exists after.
bool createDirectories(const std::string& path, uint32_t mode);

// Which platform the program runs on, as Windows tells its families apart.
enum class PlatformFamily { Other, WindowsNT, Win32s };

struct PlatformVersion {
    PlatformFamily family = PlatformFamily::Other;
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
};

// This platform: family Other, with the kernel's version numbers. Tests may replace it.
[[nodiscard]] PlatformVersion platformVersion();
[[nodiscard]] bool isWindowsNT();
// False only on Windows NT before 4.0 and on Win32s, which take short file names and have no
// Start Menu.
[[nodiscard]] bool isLongNamePlatform();

// Test hooks: report Windows NT (4.0) or the real platform again; or any version.
void setWindowsNTForTesting(bool windowsNT);
void setPlatformVersionForTesting(PlatformVersion version);

} // namespace platform::system

} // namespace quorvane
