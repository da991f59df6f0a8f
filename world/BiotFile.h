#pragma once
// The biot file (".biot"): one biot, to share it between worlds, users and computers. It holds the
// biot's record exactly as the population file holds one (its length, then its 534 bytes, as the
// BIOT message carries them too) behind a header that names the format and its version. Every
// integer is little-endian, so a file is the same bytes whichever platform wrote it:
//
//   offset  size  field
//        0     8  "QUORBIOT", the format's name (ASCII, no terminating zero)
//        8     4  format version, unsigned 32-bit: 1
//       12     4  the record's length, signed 32-bit: 534
//       16   534  the record
//
// 550 bytes in all. A file is read with the population file's reader, so its length and bytes
// get the loader's checks; its record must also be one that a living biot could have written
// (Biot::recordDamage). Anything else is refused whole: a biot file is never made safe and added.
//
// Adding a biot to a running world is what a link's arrival is: it keeps its identity and its
// family ties, takes the first free slot, and lands wholly inside the world. It draws nothing
// from the generator, so the biots made before it are made as they would have been without it.

#include "platform/threads/ThreadSafety.h"
#include "world/World.h"

#include <cstdint>
#include <string>

namespace quorvane {

class Biot;
class ByteBuffer;
struct Point;

namespace biotfile {
inline constexpr char magic[8] = {'Q', 'U', 'O', 'R', 'B', 'I', 'O', 'T'};
inline constexpr uint32_t formatVersion = 1;
inline constexpr int32_t headerSize = 12; // the name and the version
inline constexpr int32_t fileSize = headerSize + 4 + 534;
inline constexpr const char* extension = ".biot";
} // namespace biotfile

// Reads the biot file at path into record (emptied first). Empty when the file holds a biot that
// can be added; otherwise why not, in words that follow "it" ("is not a biot file ..."), and
// record stays empty.
[[nodiscard]] std::string readBiotFile(const std::string& path, ByteBuffer& record);

// The 550 bytes of a biot file holding the record (534 bytes).
[[nodiscard]] std::string biotFileBytes(const ByteBuffer& record);

// Writes a biot file holding the biot's record at path, replacing what is there the way the
// population file is replaced (a temporary file renamed over it; a folder, a FIFO or a file this
// process may not write is left alone). Empty when it was written, otherwise why not.
[[nodiscard]] std::string writeBiotFile(const std::string& path, const Biot& biot);
// The same with the biot's record (534 bytes) taken already.
[[nodiscard]] std::string writeBiotRecord(const std::string& path, const ByteBuffer& record);

// Writes record `index` of the population file at populationPath, numbered as --dump numbers
// them (the records a load keeps, from 0), to a biot file at biotPath, as a load keeps it.
struct BiotExport {
    enum class Result {
        Written,
        PopulationUnreadable, // the population file cannot be opened
        NoSuchRecord,         // it holds no record of that number
        NotWritten,           // the biot file cannot be written
    };
    Result result = Result::Written;
    std::string problem; // when not Written: what went wrong, naming the file
};
[[nodiscard]] BiotExport exportBiotFromPopulation(const std::string& populationPath, int32_t index,
                                                  const std::string& biotPath);

// The population slots that hold no biot.
[[nodiscard]] int32_t freeSlots(const World& world);

// Decodes a record that readBiotFile accepted into a new biot in the world's first free slot.
// With at, the biot's box is centred on that point first (a drop on the window). Either way the
// box then comes wholly inside the world as after a resize (World::moveInside). Null, with
// nothing changed, when every slot is taken or there is no memory. The world stands still
// meanwhile (paused, or before its first frame).
Biot* addBiotFromRecord(World& world, ByteBuffer& record, const Point* at = nullptr)
    QUOR_REQUIRES(world);

} // namespace quorvane
