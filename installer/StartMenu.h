#pragma once
// The Start-Menu links: the folder "Quorvane 3.1" of the programs folder with three links, one to
// the program, one to the help page and one to the read-me. On this platform a link is a desktop
// entry with the link's base name ("Quorvane.desktop" for "Quorvane.lnk"); the folder is also
// made a submenu of the desktop's application menu.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

namespace installer {

inline constexpr std::string_view startMenuFolderName = "\\Quorvane 3.1";

struct StartMenuLink {
    std::string_view file;   // the link, in the Start-Menu folder
    std::string_view target; // the file it opens, in the installation directory
};

// In the order they are made. The targets are this platform's names of the program, the help
// page and the read-me that the distribution ships.
#ifdef _WIN32
// Windows: the shell's own link files, and the program's icon from the program itself.
inline constexpr StartMenuLink startMenuLinks[] = {
    {"\\Quorvane.lnk", "\\Quor31.exe"},
    {"\\Quorvane Help.lnk", "\\quor31.html"},
    {"\\Readme.lnk", "\\Readme.txt"},
};
inline constexpr std::string_view iconFileName = "\\Quor31.exe";
#else
inline constexpr StartMenuLink startMenuLinks[] = {
    {"\\Quorvane.desktop", "\\Quor31"},
    {"\\Quorvane Help.desktop", "\\quor31.html"},
    {"\\Readme.desktop", "\\Readme.txt"},
};

// The icon the distribution ships beside the program.
inline constexpr std::string_view iconFileName = "\\quorvane.png";
#endif

// A link's full path may be at most this long, in 16-bit characters, as the link store has
// always taken it.
inline constexpr size_t maxLinkPathLength = 259;

// The Start-Menu folder: the programs folder + "/Quorvane 3.1"; empty when there is no programs
// folder.
[[nodiscard]] std::string startMenuFolder();

// Makes the folder and the three links pointing into directory, in order; the first failing
// step ends it with false, leaving what was made so far. Existing links are overwritten.
[[nodiscard]] bool createLinks(const std::string& directory);
// Deletes the three links and the folder, ignoring every failure.
void removeLinks();

} // namespace installer

} // namespace quorvane
