#pragma once
// The file work of installing and removing: copying a program into place, writing small files,
// deleting. Replacing a file always goes through a temporary file in the
// target's folder that is renamed over it, so a reader (a running menu, a saver being started)
// sees either the old file or the whole new one, never half of it. The temporary file is named
// after the target and its writer's process (".quor31.dat.<pid>.XXXXXX"); one left by a writer
// that was killed is removed by the next write of the same target, as is one of a file named
// after the target (".quor31.dat.bad.<pid>.XXXXXX").
//
// A replaced file keeps its permission bits and, where the writer may set them, its owner and
// group: a file the user made private stays private, and one that root writes for a user (sudo
// keeps HOME) stays that user's. A new file that root makes in a user's folder is that user's too.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace quorvane {

namespace platform::system {

// True when the file can be opened for reading; it is closed again at once.
[[nodiscard]] bool canOpenForReading(const std::string& path);
// True when both names lead to the same existing file.
[[nodiscard]] bool isSameFile(const std::string& first, const std::string& second);

enum class OpenStatus { Opened, Missing, Refused };

// Opens a regular file for reading without ever blocking: a FIFO, a device or a folder at the
// path is refused at once, as is a file that cannot be read. Null unless Opened; reason then
// says why ("Permission denied", "not a regular file").
[[nodiscard]] std::FILE* openRegularFile(const std::string& path, OpenStatus& status,
                                         std::string& reason);
// Why the file at path must not be replaced, or empty when it may be: a missing file may be
// made; one that is there must be a regular file this process can read and write.
[[nodiscard]] std::string replacementProblem(const std::string& path);
// The file a write to path lands in: path itself, or the end of its chain of symbolic links,
// so that a linked file stays linked.
[[nodiscard]] std::string linkTarget(const std::string& path);

// Copies a regular file over target, keeping the source's permission bits (a program stays
// executable). False, with target untouched and nothing left behind, when the source cannot be
// read or the target's folder cannot be written.
[[nodiscard]] bool copyFile(const std::string& source, const std::string& target);
// Writes the bytes as the whole content of path; a new file gets the given permission bits, a
// replaced one keeps its own. On failure path is untouched and reason, when given, says why ("No
// space left on device").
[[nodiscard]] bool writeFileReplacing(const std::string& path, std::string_view bytes,
                                      uint32_t mode, std::string* reason = nullptr);

enum class KeptAside { Kept, AlreadyThere, Failed };
// Keeps the file at source under the name aside (a name in source's folder), once and whole: as
// a second name of the same file where the file system has them (nothing is copied, however
// large the file), or else as a copy that appears complete or not at all. A file already at
// aside is never replaced (AlreadyThere). Failed, with reason saying why, leaves nothing behind.
[[nodiscard]] KeptAside keepAside(const std::string& source, const std::string& aside,
                                  std::string* reason = nullptr);

// Opens path to be written from its start, with the checks of openRegularFile: it never blocks,
// and only a regular file is written (one that is missing is made with the mode; one that is
// there is emptied). Null, with reason saying why ("not a regular file"), otherwise.
[[nodiscard]] std::FILE* createRegularFile(const std::string& path, uint32_t mode,
                                           std::string& reason);

// False when the file was not there or could not be removed.
bool deleteFile(const std::string& path);
// Deletes the file, telling a file that was not there from one that could not be removed (no
// right to, or in use).
enum class Removal { Removed, Missing, Refused };
Removal removeFile(const std::string& path);
// Removes a folder that is empty; false otherwise.
bool removeDirectory(const std::string& path);

} // namespace platform::system

} // namespace quorvane
