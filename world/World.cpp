#include "world/World.h"

#include "biots/Biot.h"
#include "platform/system/System.h"
#include "platform/threads/ThreadSafety.h"
#include "world/Crossings.h"
#include "world/WorldLinks.h"

#include <algorithm>
#include <bit>

namespace quorvane {

namespace {

// Pen colours by colour number: the five segment colours, their darker shades (the colour of a
// damaged segment), the flash yellow and the black of the masks.
constexpr platform::gdi::Colour penColours[World::penCount] = {
    {0, 255, 0},     // green
    {0, 0, 255},     // blue
    {255, 0, 0},     // red
    {0, 255, 255},   // cyan
    {255, 255, 255}, // white
    {0, 128, 0},     // dark green
    {0, 0, 128},     // navy
    {128, 0, 0},     // maroon
    {0, 128, 128},   // teal
    {128, 128, 128}, // grey
    {255, 255, 0},   // yellow
    {0, 0, 0},       // black
};

} // namespace

// The bases (zero bounds, the generator seeded), the four sides in index order, the slots and
// the other fields take their values from their declarations.
World::World(platform::window::Window* saverWindow, WorldLinks* linkManager)
    : window(saverWindow), links(linkManager),
      populationPath(platform::system::populationFilePath()) {
    for (int32_t side = 0; side < 4; ++side) {
        edges[side] = sides[side];
    }
    for (int32_t pen = 0; pen < penCount; ++pen) {
        pens[pen].reset(platform::gdi::createPen(penColours[pen]));
    }
}

// The members' own destructors take down the rest, in the reverse of their declaration: the
// biots still in the slots (the loop's end empties them), the sides (bottom, top, right, left),
// the pens.
World::~World() {
    // The shell's stopWorld has ended the thread already; one that still runs is ended here
    // first, so that the loop never meets a World half taken down.
    if (thread != nullptr) {
        platform::threads::atomicIncrement(halted);
        thread->requestStop();
        while (thread->waitForEnd(5000) == platform::threads::WaitResult::TimedOut) {
        }
        thread.reset();
    }
}

int32_t World::addBiot(Biot* biot) {
    heldByCaller();
    // A slot that one of this world's biots on its way through a side will come back to, or that
    // an accepted arrival will take, is not free: the world never owns more biots than its slots
    // hold, so each of them finds its place and a save holds them all. Without links nothing is
    // ever on its way, and this is the plain search for a free slot.
    if (links != nullptr) {
        const platform::threads::ScopedLock<WorldLinks> queues(*links);
        return hasRoomForAnother(*this) ? takeFreeSlot(biot) : 0;
    }
    return takeFreeSlot(biot);
}

int32_t World::takeFreeSlot(Biot* biot) {
    for (int32_t index = 0; index < slotCount; ++index) {
        if (slots[index] != nullptr) {
            continue;
        }
        slots[index].reset(biot);
        if (index >= highWater) {
            highWater = index + 1;
        }
        biotCount += 1;
        overlapIndex_.enter(index, *biot);
        return 1;
    }
    return 0;
}

Biot* World::nextOverlapping(const Biot* biot, int32_t* cursor) {
    heldByCaller();
    const int32_t end = highWater;
    int32_t index = *cursor < 0 ? 0 : *cursor;
    if (overlapIndex_.active()) {
        // The index holds every box but the stepping biot's as it is now, which it is given
        // here; the slots it finds come in slot order, as the scan below finds them.
        const int32_t moving = overlapIndex_.moving();
        const Biot* movingBiot = moving >= 0 && moving < end ? slots[moving].get() : nullptr;
        const int32_t asking = movingBiot != nullptr && movingBiot == biot ? moving : -1;
        for (int32_t slot = overlapIndex_.nextMeeting(*biot, index, end, asking, movingBiot);
             slot < end;
             slot = overlapIndex_.nextMeeting(*biot, slot + 1, end, asking, movingBiot)) {
            if (slots[slot] != nullptr && slots[slot].get() != biot) {
                *cursor = slot + 1;
                return slots[slot].get();
            }
        }
        return nullptr;
    }
    // Inclusive bounds: boxes that share one edge pixel overlap.
    const auto meets = [biot](const Rect& other) {
        return biot->right >= other.left && other.right >= biot->left &&
               other.top <= biot->bottom && other.bottom >= biot->top;
    };
    for (; index < end; ++index) {
        const Biot* other = slots[index].get();
        if (other != nullptr && other != biot && meets(*other)) {
            *cursor = index + 1;
            return slots[index].get();
        }
    }
    return nullptr;
}

void World::beginStepPass() {
    overlapIndex_.begin(*this);
    const int32_t end = std::max(highWater, overlapIndex_.enteredLimit());
    for (int32_t index = 0; index < end; ++index) {
        if (index < highWater && slots[index] != nullptr) {
            overlapIndex_.enter(index, *slots[index]);
        } else {
            overlapIndex_.leave(index);
        }
    }
}

void World::endStepPass() {
    overlapIndex_.end();
}

uint32_t World::newBiotId() {
    uint32_t next = idCounter + 1;
    if (next == 0xFFFFFFFFu) {
        ++next; // 0xFFFFFFFF marks a free contact record, so no biot may carry it
    }
    idCounter = next;
    return next;
}

void World::returnThrough(int32_t side, Biot& biot) {
    sides[side]->returnBiot(biot);
}

int32_t World::edgeLength(int32_t side) const {
    return side < 2 ? bottom - top : right - left;
}

} // namespace quorvane
