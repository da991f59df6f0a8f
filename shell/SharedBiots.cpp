/*
 * Reads biot files into fixed-size records and adds those records to a World, at its start or
 * while it runs. For the start, addAtFirstPopulation stores the records in a callback on the
 * World, which adds them later and reports a StartAddition. For dropped files, addDroppedBiots
 * reads everything first, then pauses the world, adds under its lock and resumes. Both ways pass
 * each record through fill and addBiotFromRecord, and failures become text in two forms, a line
 * and a sentence.
 */
#include "shell/SharedBiots.h"

#include "base/ByteBuffer.h"
#include "biots/Biot.h"
#include "platform/threads/ThreadSafety.h"
#include "world/BiotFile.h"
#include "world/World.h"

#include <utility>

namespace quorvane {

namespace {

// A checked record in a buffer of its own, ready to decode.
bool fill(ByteBuffer& buffer, const std::string& record) {
    // Clearing keeps the allocated block, so one buffer serves a whole loop of records. append
    // refuses an empty record, and the size check refuses any length other than recordSize.
    buffer.clear();
    return buffer.append(record.data(), static_cast<int32_t>(record.size())) &&
           buffer.size == Biot::recordSize;
}

std::string fullWorld(int32_t free, int32_t wanted) {
    if (free == 0) {
        return "the world is full: all of its " + std::to_string(World::slotCount) +
               " slots hold a biot";
    }
    // With 3 free and 5 wanted this reads "the world has 3 free slots of its ..., too few for 5
    // biots". When slots are what is lacking, wanted is at least 2 here, so the plural fits.
    return "the world has " + std::to_string(free) + (free == 1 ? " free slot" : " free slots") +
           " of its " + std::to_string(World::slotCount) + ", too few for " +
           std::to_string(wanted) + " biots";
}

} // namespace

std::string RefusedBiotFile::line() const {
    return "cannot add the biot in " + path + ": " + reason;
}

std::string RefusedBiotFile::sentence() const {
    return "The biot in " + path + " cannot be added: " + reason + ".";
}

BiotsToAdd readBiotsToAdd(const std::vector<std::string>& paths) {
    BiotsToAdd out;
    ByteBuffer record(Biot::recordSize);
    for (const std::string& path : paths) {
        const std::string problem = readBiotFile(path, record);
        if (problem.empty()) {
            // Copied out with its length, because the next path reuses the buffer and a record may
            // contain zero bytes.
            out.records.emplace_back(reinterpret_cast<const char*>(record.data),
                                     static_cast<size_t>(record.size));
        } else {
            out.refused.push_back({path, "it " + problem});
        }
    }
    return out;
}

std::string StartAddition::problem() const {
    return added ? std::string() : fullWorld(freeSlots, wanted);
}

namespace {

const char* startSubject(int32_t wanted) {
    return wanted == 1 ? "biot of the biot file" : "biots of the biot files";
}

} // namespace

std::string StartAddition::line() const {
    return std::string("cannot add the ") + startSubject(wanted) + ": " + problem();
}

std::string StartAddition::sentence() const {
    return std::string("The ") + startSubject(wanted) + " cannot be added: " + problem() + ".";
}

void addAtFirstPopulation(World& world, std::vector<std::string> records,
                          std::function<void(World&, const StartAddition&)> told) {
    // With a listener but no records the callback is still set: 0 wanted always fits, so told
    // hears added as true.
    if (records.empty() && !told) {
        return;
    }
    // The World calls it holding its own lock, as its declaration says.
    world.firstPopulationMade = [records = std::move(records),
                                 told = std::move(told)](World& made) QUOR_REQUIRES(made) {
        StartAddition outcome;
        outcome.wanted = static_cast<int32_t>(records.size());
        outcome.freeSlots = freeSlots(made);
        // All or none: a script that asks for these biots gets this world or no run at all.
        outcome.added = outcome.freeSlots >= outcome.wanted;
        if (outcome.added) {
            ByteBuffer buffer(Biot::recordSize);
            for (const std::string& record : records) {
                if (!fill(buffer, record) || addBiotFromRecord(made, buffer) == nullptr) {
                    outcome.added = false; // no memory: what was added stays
                }
            }
        }
        if (told) {
            told(made, outcome);
        }
    };
}

std::vector<RefusedBiotFile> addDroppedBiots(World& world, const std::vector<std::string>& paths,
                                             const Point& at) {
    // Read before the world is paused: a slow disk keeps nothing still.
    std::vector<RefusedBiotFile> refused;
    std::vector<std::pair<std::string, std::string>> accepted; // path, record
    for (const std::string& path : paths) {
        // One path per call gives exactly one entry, in records or in refused, so front() is valid
        // and each record stays paired with its path.
        BiotsToAdd read = readBiotsToAdd({path});
        if (read.records.empty()) {
            refused.push_back(std::move(read.refused.front()));
        } else {
            accepted.emplace_back(path, std::move(read.records.front()));
        }
    }
    if (accepted.empty()) {
        return refused;
    }
    world.pause();
    {
        // The inner block releases the lock before resume() is called.
        const platform::threads::ScopedLock guard(world);
        ByteBuffer record(Biot::recordSize);
        for (const auto& [path, bytes] : accepted) {
            if (!fill(record, bytes) || addBiotFromRecord(world, record, &at) == nullptr) {
                // Counted after the failure, to tell a full world from a lack of memory. The loop
                // goes on, so each remaining file gets its own answer.
                const int32_t free = freeSlots(world);
                refused.push_back(
                    {path, free == 0 ? fullWorld(0, 1) : "there is no memory for it"});
            }
        }
    }
    world.resume();
    return refused;
}

} // namespace quorvane
