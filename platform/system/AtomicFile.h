#pragma once
// Replacing a file so that readers only ever see the old or the new content: the bytes go to a
// temporary file in the same folder, are flushed to disk, and the temporary file is renamed over
// the target. Two processes saving at once each rename a whole file; the last one wins.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::system {

// False (and the old file untouched) when the folder cannot be written or the disk is full.
bool writeFileAtomically(const std::string& path, const void* data, size_t size);

} // namespace platform::system
