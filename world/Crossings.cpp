/*
 * Empties the queues of the four sides into free population slots, one side after another, until
 * the queues are empty, the slots run out or a biot cannot be allocated. A biot or record leaves
 * its queue only once its place is certain, so stopping early loses nothing.
 */
#include "world/Crossings.h"

#include "base/ByteBuffer.h"
#include "biots/Biot.h"
#include "world/World.h"

#include <new>

namespace {

// The first free population slot, or -1.
int32_t freeSlot(const World& world) {
    for (int32_t slot = 0; slot < World::slotCount; ++slot) {
        if (world.slots[slot] == nullptr) {
            return slot;
        }
    }
    return -1;
}

void take(World& world, int32_t slot, Biot* biot) {
    world.slots[slot] = biot;
    // Loops over the population stop at highWater, so it must stay above every occupied slot.
    if (slot >= world.highWater) {
        world.highWater = slot + 1;
    }
    world.biotCount += 1;
}

} // namespace

void admitCrossings(World& world, CrossingObserver* observer) {
    for (int32_t s = 0; s < 4; ++s) {
        WorldSide& side = *world.sides[s];
        while (side.returns.front() != nullptr) {
            const int32_t slot = freeSlot(world);
            if (slot < 0) {
                // No slot is free for the other sides either, so the whole pass ends.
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
            side.takeArrival();
            // The record has left the queue and belongs to this loop: decode it first, then delete
            // it.
            biot->decode(*record);
            delete record;
            take(world, slot, biot);
            side.placeArrival(*biot);
            if (observer != nullptr) {
                observer->admitted(*biot, false);
            }
        }
    }
}
