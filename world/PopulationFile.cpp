// The population file "quor31.dat": the window placement (44 bytes), the count, and one
// length-prefixed biot record per live biot, all little-endian. The file has no magic number;
// the loader recognises a usable file only by its checks (PopulationFileReader). It is written
// to a temporary file beside it and renamed over it, so a saver killed while saving never
// leaves a damaged file.
//
// Nothing a user made is lost by a save: a file this process could not read, or may not write,
// is never replaced (a file in a folder of its own, kept read-only on purpose, or a FIFO put
// there stays as it is), and a file that loaded only in part is first kept aside once as
// "quor31.dat.bad": a second name of the damaged file itself, so nothing is copied, made at once
// and never over a kept file. Several copies of the program (one hack per monitor) may load the
// same damaged file; the first to save keeps it, and the others find it kept. A save keeps the
// file's mode and owner. A symbolic link is written through, so a linked file stays linked.
#include "base/ByteBuffer.h"
#include "biots/Biot.h"
#include "platform/system/FileOperations.h"
#include "platform/threads/ThreadSafety.h"
#include "platform/window/Window.h"
#include "world/Crossings.h"
#include "world/PopulationFileReader.h"
#include "world/World.h"

#include <algorithm>
#include <new>
#include <string_view>

namespace quorvane {

namespace {

constexpr int32_t placementSize = PopulationFileReader::placementSize;
constexpr const char* keptAsideSuffix = ".bad";
constexpr uint32_t fileMode = 0644; // of a new file; a replaced one keeps its own

void appendInt32(ByteBuffer& buffer, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    buffer.append(bytes, 4);
}

// The placement record as 44 little-endian bytes, and back.
void encodePlacement(const platform::window::WindowPlacement& p, ByteBuffer& buffer) {
    const int32_t fields[11] = {int32_t(p.length),
                                int32_t(p.flags),
                                int32_t(p.showCommand),
                                p.minX,
                                p.minY,
                                p.maxX,
                                p.maxY,
                                p.normalLeft,
                                p.normalTop,
                                p.normalRight,
                                p.normalBottom};
    for (int32_t field : fields) {
        appendInt32(buffer, field);
    }
}

} // namespace

void World::seedOrLoad() {
    const int32_t n = std::clamp<int32_t>(population, 0, slotCount);

    auto seed = [&]() QUOR_REQUIRES(this) {
        biotCount = 0;
        for (int32_t i = 0; i < n; ++i) {
            slots[i].reset(new (std::nothrow) Biot(this));
            Biot* biot = slots[i].get();
            if (biot != nullptr) {
                biot->createRandom();
                biotCount += 1;
            }
        }
    };

    if (startNew != 0) {
        seed();
        return;
    }

    startNew = 1; // every later call of this run seeds
    loadProblem.clear();
    PopulationFileReader reader(populationPath);
    if (reader.status() != platform::system::OpenStatus::Opened) {
        if (reader.status() == platform::system::OpenStatus::Refused) {
            loadProblem = "it cannot be read: " + reader.problem();
        }
        seed();
        return;
    }

    platform::window::WindowPlacement placement;
    if (reader.readPlacement(placement) && placementIsUsable(placement) &&
        window->setPlacement(placement)) {
        const platform::gdi::PixelRect client = window->clientRect();
        left = client.left;
        right = client.right;
        bottom = client.bottom;
        top = client.top;
        normalize();
    }

    int32_t count = 0;
    const bool counted = reader.readCount(count) && count > 0;
    biotCount = 0;
    int32_t dropped = 0;
    ByteBuffer buffer;
    for (int32_t i = 0; counted && i < reader.recordsToRead(); ++i) {
        if (reader.readRecord(buffer) != nullptr) {
            dropped += 1;
            continue;
        }
        slots[i].reset(new (std::nothrow) Biot(this));
        Biot* biot = slots[i].get();
        if (biot != nullptr) {
            biot->decode(buffer);
            biotCount += 1;
        }
        buffer.clear();
    }

    // Bytes after the counted records: the count is damaged and leaves biots out.
    const long left = counted ? reader.bytesLeft() : 0;
    const bool whole =
        counted && count <= PopulationFileReader::recordLimit && dropped == 0 && left == 0;
    if (!whole && reader.fileSize() > 0) {
        keepAsideBeforeSave = true;
        if (biotCount > 0 && left > 0) {
            loadProblem = "only " + std::to_string(biotCount) +
                          " of its biots could be read: " + std::to_string(left) +
                          " bytes after its " + std::to_string(count) +
                          " records were not read (its count may be damaged)";
        } else if (biotCount > 0) {
            loadProblem = "only " + std::to_string(biotCount) + " of its " + std::to_string(count) +
                          " biots could be read";
        } else {
            loadProblem = "it holds no population that can be read";
        }
    }
    if (biotCount > 0) {
        highWater = reader.recordsToRead();
        // A population saved by a bigger world comes inside this one, as after a resize.
        bringInside();
        return;
    }
    seed();
}

World::SaveReport World::save() {
    SaveReport report;
    if (preview != 0 || populationPath.empty()) {
        return report;
    }
    // The population must not change while it is written.
    const platform::threads::ScopedLock held(*this);

    // The biots in the slots and those still this world's on their way through a side.
    ByteBuffer records(biotCount * (4 + Biot::recordSize));
    int32_t count = 0;
    ByteBuffer record(Biot::recordSize);
    forEachBiotToSave(*this, [&](const Biot& biot) {
        record.clear();
        biot.encode(record);
        appendInt32(records, record.size);
        records.append(record.data, record.size);
        count += 1;
    });
    if (count == 0) {
        return report;
    }

    ByteBuffer file(placementSize + 4 + records.size);
    platform::window::WindowPlacement placement;
    placement.length = placementSize;
    window->getPlacement(placement);
    placement.length = placementSize;
    encodePlacement(placement, file);
    appendInt32(file, count);
    file.append(records.data, records.size);

    const std::string target = platform::system::linkTarget(populationPath);
    report.problem = platform::system::replacementProblem(target);
    if (!report.problem.empty()) {
        return report;
    }
    if (keepAsideBeforeSave && platform::system::canOpenForReading(target)) {
        const std::string aside = target + keptAsideSuffix;
        std::string why;
        switch (platform::system::keepAside(target, aside, &why)) {
        case platform::system::KeptAside::Kept:
            report.keptAside = aside;
            break;
        case platform::system::KeptAside::AlreadyThere:
            report.keptEarlier = aside; // by another copy of the program, or an earlier run
            break;
        case platform::system::KeptAside::Failed:
            report.problem =
                "the file it would replace cannot be kept aside as " + aside + ": " + why;
            return report;
        }
    }
    keepAsideBeforeSave = false;
    report.written = platform::system::writeFileReplacing(
        target,
        std::string_view(reinterpret_cast<const char*>(file.data), static_cast<size_t>(file.size)),
        fileMode, &report.problem);
    return report;
}

} // namespace quorvane
