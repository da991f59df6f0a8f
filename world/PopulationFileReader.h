#pragma once
// Reads a population file with the loader's checks, one part after the other: the placement,
// the count, then each record. Loading a world and printing a file (--dump) share it, so what
// a dump shows is what a load keeps.
//
// A usable record is length 534 followed by its 534 bytes. Any other length is skipped whole by
// that length (never decoded with its fields shifted); a negative length skips nothing, so the
// next record is tried right after it; a length past the end of the file is not read, and
// nothing after it can be. At most 500 records are read, however large the stored count or the
// file, so a hostile file costs no more than a full world does. Bytes after the counted records
// mean that the count is damaged, not that the file ends in padding: the loader keeps such a
// file aside as it keeps any other it could read only in part.

#include "base/ByteBuffer.h"
#include "platform/system/FileOperations.h"
#include "platform/window/Window.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace quorvane {

class PopulationFileReader {
public:
    static constexpr int32_t placementSize = 44;
    static constexpr int32_t recordLimit = 500; // the World's slots

    // Opens the file; status() tells whether that worked.
    explicit PopulationFileReader(const std::string& path);
    ~PopulationFileReader();
    PopulationFileReader(const PopulationFileReader&) = delete;
    PopulationFileReader& operator=(const PopulationFileReader&) = delete;

    [[nodiscard]] platform::system::OpenStatus status() const { return status_; }
    // Why the file was refused (when status() is Refused).
    [[nodiscard]] const std::string& problem() const { return problem_; }
    // The file's size in bytes when it was opened.
    [[nodiscard]] long fileSize() const { return size_; }

    // The first 44 bytes as a placement record; false when the file is shorter.
    [[nodiscard]] bool readPlacement(platform::window::WindowPlacement& placement);
    // The stored count; false when it cannot be read. recordsToRead() follows from it.
    [[nodiscard]] bool readCount(int32_t& count);
    // How many records a load tries: the count limited to 0..500.
    [[nodiscard]] int32_t recordsToRead() const { return recordsToRead_; }
    // Reads the next record into the (empty) buffer. Null when it is usable; otherwise why it is
    // dropped, and the buffer stays empty. length, when given, gets the record's length field
    // (0 when the file ends before it).
    [[nodiscard]] const char* readRecord(ByteBuffer& record, int32_t* length = nullptr);
    // The next n bytes, or the next little-endian 32-bit integer, from where reading stands; false
    // when the file ends first. A biot file's header is read so.
    [[nodiscard]] bool readBytes(uint8_t* bytes, int32_t n);
    [[nodiscard]] bool readInt32(int32_t& value);
    // The bytes after what has been read. Once the counted records are read, any left are part
    // of the population that the count leaves out (a damaged count): the load is a partial one.
    [[nodiscard]] long bytesLeft() const;

private:
    std::FILE* file_ = nullptr;
    platform::system::OpenStatus status_ = platform::system::OpenStatus::Missing;
    std::string problem_;
    long size_ = 0;
    int32_t recordsToRead_ = 0;
};

// A placement too small for a usable window (a window reduced to a pixel and saved so) is
// refused as a damaged one is: the window keeps its size.
[[nodiscard]] bool placementIsUsable(const platform::window::WindowPlacement& placement);

} // namespace quorvane
