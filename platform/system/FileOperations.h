#pragma once
// The file work of installing and removing: copying a program into place, writing small files,
// deleting. Replacing a file always goes through a temporary file in the
// target's folder that is renamed over it, so a reader (a running menu, a saver being started)
// sees either the old file or the whole new one, never half of it.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::system {

// True when the file can be opened for reading; it is closed again at once.
[[nodiscard]] bool canOpenForReading(const std::string& path);
// True when both names lead to the same existing file.
[[nodiscard]] bool isSameFile(const std::string& first, const std::string& second);

// Copies a regular file over target, keeping the source's permission bits (a program stays
// executable). False, with target untouched and nothing left behind, when the source cannot be
// read or the target's folder cannot be written.
[[nodiscard]] bool copyFile(const std::string& source, const std::string& target);
// Writes the bytes as the whole content of path, with the given permission bits.
[[nodiscard]] bool writeFileReplacing(const std::string& path, std::string_view bytes,
                                      uint32_t mode);

// False when the file was not there or could not be removed.
bool deleteFile(const std::string& path);
// Removes a folder that is empty; false otherwise.
bool removeDirectory(const std::string& path);

} // namespace platform::system
