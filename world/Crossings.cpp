/*
 * Handles the biots that are crossing between linked worlds. admitCrossings moves queued ones into
 * free slots, biotsOnTheirWay and hasRoomForAnother count them against the slots, and
 * forEachBiotToSave shows them to a visitor along with the residents. All of this rests on the
 * queues of the four sides, guarded by the lock on the world's links. Counting and saving take
 * that lock themselves; admitCrossings does not, so its caller has to hold it.
 */
#include "world/Crossings.h"

#include "base/ByteBuffer.h"
#include "biots/Biot.h"
#include "platform/threads/ThreadSafety.h"
#include "world/World.h"
#include "world/WorldLinks.h"

#include <climits>
#include <memory>
#include <new>

namespace quorvane {

namespace {

// The first free population slot, or -1.
int32_t freeSlot(const World& world) QUOR_REQUIRES(world) {
    for (int32_t slot = 0; slot < World::slotCount; ++slot) {
        if (world.slots[slot] == nullptr) {
            return slot;
        }
    }
    return -1;
}

// Takes ownership of the biot. The slot must be free, since reset would delete a biot already
// there. highWater stays one past the highest slot used: filling slot 7 when it is 5 makes it 8.
void take(World& world, int32_t slot, Biot* biot) QUOR_REQUIRES(world) {
    world.slots[slot].reset(biot);
    if (slot >= world.highWater) {
        world.highWater = slot + 1;
    }
    world.biotCount += 1;
}

} // namespace

void admitCrossings(World& world, CrossingObserver* observer) {
    for (int32_t s = 0; s < 4; ++s) {
        WorldSide& side = *world.sides[s];
        side.queuesHeld(*world.links);
        while (side.returns.front() != nullptr) {
            // The slot is found before the biot leaves its queue, so when the world is full the
            // rest stay queued, on this side and on the later ones.
            const int32_t slot = freeSlot(world);
            if (slot < 0) {
                return;
            }
            Biot* biot = side.returns.take();
            biot->turnBack(s);
            take(world, slot, biot);
            if (observer != nullptr) {
                observer->admitted(*biot, true);
            }
        }
        while (ByteBuffer* record = side.arrivals.front()) {
            const int32_t slot = freeSlot(world);
            if (slot < 0) {
                return;
            }
            Biot* biot = new (std::nothrow) Biot(&world);
            if (biot == nullptr) {
                return; // the record waits for the next frame
            }
            // Removed from the queue only once there is a slot and a biot for it. From here the
            // record belongs to this function, which deletes it after decoding.
            side.takeArrival();
            biot->decode(*record);
            delete record;
            take(world, slot, biot);
            // Has to follow decode, which fills in the biot that is placed here.
            side.placeArrival(*biot);
            if (observer != nullptr) {
                observer->admitted(*biot, false);
            }
        }
    }
}

int32_t biotsOnTheirWay(World& world) {
    // Only links queue biots at the sides.
    if (world.links == nullptr) {
        return 0;
    }
    // Held for the whole count, so a biot passing from one queue to another is not missed or
    // counted twice.
    const platform::threads::ScopedLock<WorldLinks> queues(*world.links);
    int32_t count = 0;
    for (const WorldSide* side : world.sides) {
        side->queuesHeld(*world.links);
        count += side->arrivals.count + side->returns.count + side->departures.count;
    }
    world.links->forEachBiotInTransit([&](const Biot&, int32_t) { count += 1; });
    return count;
}

bool hasRoomForAnother(World& world) {
    // Biots on their way count as if they had slots: with three slots free and three biots queued
    // there is no room.
    return world.biotCount + biotsOnTheirWay(world) < World::slotCount;
}

namespace {

// A copy of one of this world's own biots on its way out through side s, turned back and put
// wholly inside the world; null when there is no memory for it.
std::unique_ptr<Biot> turnedBackCopy(World& world, const Biot& biot, int32_t s) {
    ByteBuffer record(Biot::recordSize);
    auto copy = std::unique_ptr<Biot>(new (std::nothrow) Biot(&world));
    if (copy == nullptr || !record.reserve(Biot::recordSize)) {
        return nullptr;
    }
    // Encoding and decoding again makes the copy, so the queued biot itself is not turned or
    // moved.
    biot.encode(record);
    copy->decode(record);
    copy->turnBack(s);
    world.sides[s]->placeInside(*copy, 0, INT32_MAX);
    return copy;
}

} // namespace

void forEachBiotToSave(World& world, const std::function<void(const Biot&)>& visit) {
    for (const std::unique_ptr<Biot>& biot : world.slots) {
        if (biot != nullptr) {
            visit(*biot);
        }
    }
    if (world.links == nullptr) {
        return;
    }
    const platform::threads::ScopedLock<WorldLinks> queues(*world.links);
    // The copy lives only for the visit, so the visitor must not keep a reference to it. It also
    // runs while the links are locked.
    auto own = [&](const Biot& biot, int32_t s) {
        if (std::unique_ptr<Biot> copy = turnedBackCopy(world, biot, s)) {
            visit(*copy);
        }
    };
    for (int32_t s = 0; s < 4; ++s) {
        WorldSide& side = *world.sides[s];
        side.queuesHeld(*world.links);
        for (const Biot* biot : side.returns.items) {
            if (biot != nullptr) {
                own(*biot, s);
            }
        }
        for (const Biot* biot : side.departures.items) {
            if (biot != nullptr) {
                own(*biot, s);
            }
        }
    }
    world.links->forEachBiotInTransit(own);
    for (int32_t s = 0; s < 4; ++s) {
        WorldSide& side = *world.sides[s];
        side.queuesHeld(*world.links);
        for (ByteBuffer* record : side.arrivals.items) {
            if (record == nullptr) {
                continue;
            }
            auto biot = std::unique_ptr<Biot>(new (std::nothrow) Biot(&world));
            if (biot == nullptr) {
                continue;
            }
            // Decoding moves the read position, and admitCrossings will decode this same record
            // later.
            const int32_t readFrom = record->readPos;
            biot->decode(*record);
            record->readPos = readFrom; // the record stays queued as it was
            side.placeArrival(*biot);
            visit(*biot);
        }
    }
}

} // namespace quorvane
