/*
 * Reads and writes files that hold a single biot, copies one record of a population file into such
 * a file, and adds a record to a running world. Reading checks the opening, the header and the
 * record in that order, as each step goes on from where the last one stopped, and the first
 * problem ends it. Problems travel as strings, and an empty one means success. A record that
 * readBiotFile accepts can go to addBiotFromRecord, which decodes it, places it and hands the biot
 * to a slot.
 */
#include "world/BiotFile.h"

#include "base/ByteBuffer.h"
#include "biots/Biot.h"
#include "platform/system/FileOperations.h"
#include "platform/window/Window.h"
#include "world/PopulationFileReader.h"

#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace quorvane {

namespace {

constexpr uint32_t fileMode = 0644; // of a new file; a replaced one keeps its own
constexpr int32_t magicSize = sizeof biotfile::magic;
// These two stop the build when a size changes, because both are part of the file format: 12 + 4 +
// 534 = 550. The header writes 534 as a plain number, and the second check ties it to
// Biot::recordSize.
static_assert(biotfile::fileSize == 550, "a biot file is its header, the length and one record");
static_assert(Biot::recordSize == 534, "a biot file holds one record");

// Shifting puts the lowest byte first whatever the byte order of the machine: 534 is 0x216 and
// becomes 16 02 00 00.
void appendLe32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

// Why the reader could not open the file, in words that follow "it".
std::string openProblem(const PopulationFileReader& reader) {
    if (reader.status() == platform::system::OpenStatus::Missing) {
        return "does not exist";
    }
    // Matches the reader's own wording; if that text changes, the general message below is used
    // instead.
    if (reader.problem() == "not a regular file") {
        return "is not a regular file (a folder, a FIFO or a device is never read)";
    }
    return "cannot be read: " + reader.problem();
}

// The header: the format's name, then its version.
std::string headerProblem(PopulationFileReader& reader) {
    const long size = reader.fileSize();
    if (size == 0) {
        return "is empty";
    }
    uint8_t name[magicSize] = {};
    // Only the bytes the file has are compared, so a file of just "QUORB" passes here and is
    // reported as cut short, while "HELLO" is not a biot file.
    const int32_t have = size < magicSize ? static_cast<int32_t>(size) : magicSize;
    if (!reader.readBytes(name, have) || std::memcmp(name, biotfile::magic, size_t(have)) != 0) {
        return "is not a biot file (a biot file begins with \"QUORBIOT\")";
    }
    int32_t version = 0;
    if (have < magicSize || !reader.readInt32(version)) {
        return "is cut short: it ends in its header";
    }
    // The version is unsigned in the file but the reader gives a signed number, so it is cast back
    // for the comparison and the message.
    if (static_cast<uint32_t>(version) != biotfile::formatVersion) {
        return "is a biot file of format version " + std::to_string(uint32_t(version)) +
               ", and this program reads version " + std::to_string(biotfile::formatVersion);
    }
    return {};
}

// The record after the header, with the population file's checks.
std::string recordProblem(PopulationFileReader& reader, ByteBuffer& record) {
    int32_t length = 0;
    // readRecord gives null on success and otherwise the reason. The reasons are told apart by
    // their text, so the strings compared here must stay equal to the reader's.
    if (const char* why = reader.readRecord(record, &length)) {
        if (std::string_view(why) == "the file ends before its length") {
            return "is cut short: it ends before its record";
        }
        // Tested before the end of the file, so a wrong length is reported as such even when it
        // also passes the end.
        if (length != Biot::recordSize) {
            return "has a record of length " + std::to_string(length) + ", not " +
                   std::to_string(Biot::recordSize);
        }
        if (std::string_view(why) == "its length passes the end of the file") {
            // What is left after the 12 header bytes and the 4 length bytes: a file of 300 bytes
            // has 284 of its 534.
            return "is cut short: its record has " +
                   std::to_string(reader.fileSize() - biotfile::headerSize - 4) + " of its " +
                   std::to_string(Biot::recordSize) + " bytes";
        }
        return std::string("has a record that cannot be read: ") + why;
    }
    if (const long left = reader.bytesLeft(); left > 0) {
        return "is longer than a biot file: " + std::to_string(left) +
               (left == 1 ? " byte follows" : " bytes follow") + " its record";
    }
    if (const char* field = Biot::recordDamage(record)) {
        return std::string("holds a damaged record: ") + field +
               " is outside what a living biot has";
    }
    return {};
}

} // namespace

std::string readBiotFile(const std::string& path, ByteBuffer& record) {
    record.clear();
    PopulationFileReader reader(path);
    std::string problem;
    if (reader.status() != platform::system::OpenStatus::Opened) {
        problem = openProblem(reader);
    } else {
        problem = headerProblem(reader);
        if (problem.empty()) {
            problem = recordProblem(reader, record);
        }
    }
    // The record may already be filled when a later check refuses the file, for example for bytes
    // that follow it, so it is emptied again.
    if (!problem.empty()) {
        record.clear();
    }
    // Rewound so that decoding starts at the record's first byte.
    record.readPos = 0;
    return problem;
}

std::string biotFileBytes(const ByteBuffer& record) {
    // The size is passed because magic has no terminating zero.
    std::string bytes(biotfile::magic, magicSize);
    appendLe32(bytes, biotfile::formatVersion);
    appendLe32(bytes, static_cast<uint32_t>(record.size));
    bytes.append(reinterpret_cast<const char*>(record.data), static_cast<size_t>(record.size));
    return bytes;
}

std::string writeBiotRecord(const std::string& path, const ByteBuffer& record) {
    // Tested before the target is touched, so a short record never replaces an existing file.
    if (record.size != Biot::recordSize) {
        return "there was no memory for the biot's record";
    }
    // The check and the write both use this resolved path, so they concern the same file.
    const std::string target = platform::system::linkTarget(path);
    std::string problem = platform::system::replacementProblem(target);
    if (!problem.empty()) {
        return problem;
    }
    (void)platform::system::writeFileReplacing(target, biotFileBytes(record), fileMode, &problem);
    return problem;
}

std::string writeBiotFile(const std::string& path, const Biot& biot) {
    ByteBuffer record(Biot::recordSize);
    biot.encode(record);
    return writeBiotRecord(path, record);
}

BiotExport exportBiotFromPopulation(const std::string& populationPath, int32_t index,
                                    const std::string& biotPath) {
    BiotExport out;
    PopulationFileReader reader(populationPath);
    if (reader.status() != platform::system::OpenStatus::Opened) {
        out.result = BiotExport::Result::PopulationUnreadable;
        out.problem =
            "cannot read the population file " + populationPath + ": it " + openProblem(reader);
        return out;
    }
    platform::window::WindowPlacement placement;
    int32_t count = 0;
    // The placement and the count come before the records in the file and must be read first. If
    // either fails or the count is not positive, the loop is skipped and the result is
    // NoSuchRecord.
    const bool counted = reader.readPlacement(placement) && reader.readCount(count) && count > 0;
    int32_t kept = 0;
    ByteBuffer record;
    for (int32_t i = 0; counted && i < reader.recordsToRead(); ++i) {
        record.clear();
        if (reader.readRecord(record) != nullptr) {
            continue;
        }
        // Counts each accepted record, wanted or not. With a good, a refused and a good record,
        // index 1 picks the third. After a loop without a match, kept is the number of accepted
        // records, which the message below uses; a negative index never matches.
        if (kept++ != index) {
            continue;
        }
        // The biot as a load of the file keeps it: for a record a living biot wrote, the
        // record's own bytes.
        Biot loaded(nullptr);
        // This biot has no world to draw with, so only its fields are decoded.
        loaded.decodeFields(record);
        if (std::string problem = writeBiotFile(biotPath, loaded); !problem.empty()) {
            out.result = BiotExport::Result::NotWritten;
            out.problem = "cannot write the biot file " + biotPath + ": " + problem;
        }
        return out;
    }
    out.result = BiotExport::Result::NoSuchRecord;
    out.problem = "the population file " + populationPath + " has no record " +
                  std::to_string(index) + ": " +
                  (kept == 0 ? std::string("it holds no biot that a load keeps")
                             : "its records are numbered 0 to " + std::to_string(kept - 1) +
                                   ", as --dump numbers them");
    return out;
}

int32_t freeSlots(const World& world) {
    int32_t free = 0;
    for (const std::unique_ptr<Biot>& biot : world.slots) {
        free += biot == nullptr ? 1 : 0;
    }
    return free;
}

namespace {

// Decoding draws the biot's picture with the frame's drawing contexts. Outside a frame (a drop on
// a paused world) the world has none, and the biot gets contexts of its own for that, as a repaint
// does; the world's own are put back afterwards.
class DrawingContexts {
public:
    explicit DrawingContexts(World& world) : world_(world) {
        // Inside a frame the contexts exist already; own_ stays false and the destructor leaves
        // them alone.
        if (world.memoryDC != nullptr) {
            return;
        }
        frameWindowDC_ = world.windowDC;
        // A window context is fetched only when the world has none but does have a window; only
        // such a one is released later.
        ownWindowDC_ = world.windowDC == nullptr && world.window != nullptr;
        if (ownWindowDC_) {
            world.windowDC = world.window->getDC();
        }
        world.memoryDC = platform::gdi::createCompatibleDC(world.windowDC);
        own_ = true;
    }
    ~DrawingContexts() {
        if (!own_) {
            return;
        }
        // Undone in reverse order: the memory context was made from the window's, so it goes
        // first.
        platform::gdi::deleteDC(world_.memoryDC);
        world_.memoryDC = nullptr;
        if (ownWindowDC_) {
            world_.window->releaseDC(world_.windowDC);
        }
        world_.windowDC = frameWindowDC_;
    }
    DrawingContexts(const DrawingContexts&) = delete;
    DrawingContexts& operator=(const DrawingContexts&) = delete;

private:
    World& world_;
    platform::gdi::DeviceContext* frameWindowDC_ = nullptr;
    bool ownWindowDC_ = false;
    bool own_ = false;
};

} // namespace

Biot* addBiotFromRecord(World& world, ByteBuffer& record, const Point* at) {
    // Checked before anything is made, so a full world stays as it was.
    if (freeSlots(world) == 0) {
        return nullptr;
    }
    std::unique_ptr<Biot> biot(new (std::nothrow) Biot(&world));
    if (biot == nullptr) {
        return nullptr;
    }
    record.readPos = 0;
    {
        // The block ends the borrowed contexts right after decoding, before the biot is moved and
        // added.
        const DrawingContexts drawing(world);
        biot->decode(record);
    }
    record.readPos = 0;
    if (at != nullptr) {
        // In 64 bits: a record's box may lie far outside the world.
        const int64_t centreX = (int64_t(biot->left) + biot->right) / 2;
        const int64_t centreY = (int64_t(biot->top) + biot->bottom) / 2;
        // Shifts the box by the distance between the centres: a box from 10 to 30 has its centre
        // at 20, so a drop at 100 moves it by 80.
        biot->moveBy(static_cast<int32_t>(at->x - centreX), static_cast<int32_t>(at->y - centreY));
    }
    // Comes after the centring, because a drop near an edge can leave part of the box outside.
    world.moveInside(*biot);
    biot->drawnLeft = biot->left; // it is first drawn where it now is
    biot->drawnTop = biot->top;
    // Until this succeeds the unique_ptr owns the biot and frees it on the early return. After
    // success it must let go, or the biot would be deleted twice.
    if (world.addBiot(biot.get()) == 0) {
        return nullptr;
    }
    return biot.release(); // its slot owns it now
}

} // namespace quorvane
