#pragma once
// Shell links on this platform: a link is a freedesktop desktop entry (a ".desktop" file) that
// starts a program, or opens a document with the desktop's viewer (xdg-open). A folder of the
// programs folder holding links becomes a submenu of the desktop's application menu through a
// directory entry that names it and a menu merge file that lists its entries; without those, menus
// still find the entries (they look into subfolders) and file them by their categories.
//
// Paths are written into the entries escaped and quoted as desktop entries require, so a folder
// with blanks, quotes, dollars or backslashes in its name still runs the right program. A path
// that cannot be written into an entry at all (a control character, bytes that are not UTF-8)
// makes saving fail.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

namespace platform::system {

enum class LinkTarget {
    Program,  // the target is run, with the action's arguments where one is given
    Document, // the target is opened with xdg-open
};

// A second way to start a program's link, offered by menus beside the link itself.
struct LinkAction {
    std::string id;   // letters and digits only
    std::string name; // shown in the menu
    std::vector<std::string> arguments;
};

struct ShellLink {
    std::string name;
    std::string comment;
    LinkTarget kind = LinkTarget::Program;
    std::string target;           // an absolute path
    std::string workingDirectory; // where the program starts; may be empty
    std::string icon;             // an absolute path or an icon name of the theme; may be empty
    std::string categories;       // menu categories, "Science;Biology;"; may be empty
    std::optional<LinkAction> action;
};

// The entry's text, or nothing when a field cannot be written into an entry.
[[nodiscard]] std::optional<std::string> desktopEntryText(const ShellLink& link);
// Writes the entry as file (replacing one already there), readable by the user's menus.
[[nodiscard]] bool saveShellLink(const ShellLink& link, const std::string& file);

// The desktop-file id menus know an entry by: its path below the programs folder with "/"
// turned into "-" ("Quorvane 3.1/Quorvane.desktop" is "Quorvane 3.1-Quorvane.desktop").
[[nodiscard]] std::string desktopFileId(std::string_view pathBelowProgramsFolder);

// Makes the folder of the programs folder a submenu named after it, listing the given entry
// files of the folder: a directory entry in $XDG_DATA_HOME/desktop-directories and a merge file in
// $XDG_CONFIG_HOME/menus/applications-merged, both named after the folder.
[[nodiscard]] bool registerMenuFolder(const std::string& folderName, std::string_view icon,
                                      const std::vector<std::string>& entryFiles);
// Removes what registerMenuFolder wrote; what is not there is ignored.
void unregisterMenuFolder(const std::string& folderName);
// The two files registerMenuFolder writes, for those who check them.
[[nodiscard]] std::string menuDirectoryEntryPath(const std::string& folderName);
[[nodiscard]] std::string menuMergeFilePath(const std::string& folderName);

} // namespace platform::system

} // namespace quorvane
