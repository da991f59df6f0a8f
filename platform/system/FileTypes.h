#pragma once
// A kind of file the program opens, tied to it in the system's list of file types for this user
// alone, so that opening such a file (a double click in Explorer) starts the program with it: on
// Windows the extension and its ProgID under HKEY_CURRENT_USER\Software\Classes, with a
// description, an icon and the command that opens it. The Linux desktops read the same from the
// package's MIME type and desktop entry instead: there nothing is kept and success is reported.

#include <string>

namespace quorvane {

namespace platform::system {

struct FileType {
    std::string extension;   // ".biot"
    std::string progId;      // "Quorvane.Biot": the extension's entry names it
    std::string description; // as Explorer names the type
    std::string contentType; // its MIME type
    std::string program;     // the program that opens it (and whose first icon it shows)
    std::string arguments;   // before the file: "--window --add-biot"
};

// Ties the extension to the program for this user, replacing an earlier tie of its own; false when
// it could not be written.
[[nodiscard]] bool registerFileType(const FileType& type);
// Removes our tie again: the ProgID, and the extension's entry when it still names it (another
// program that took the extension over keeps it). False when the program's tie is there and stays.
[[nodiscard]] bool removeFileType(const FileType& type);

} // namespace platform::system

} // namespace quorvane
