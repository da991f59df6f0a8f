#include "world/World.h"

#include "biots/Biot.h"
#include "platform/system/System.h"

#include <algorithm>
#include <bit>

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

// Below this many slots in use a full scan is as quick as the index.
constexpr int32_t indexedPopulation = 48;

} // namespace

// The bases (zero bounds, the generator seeded), the four sides in index order, the slots and
// the other fields take their values from their declarations.
World::World(platform::window::Window* saverWindow, WorldLinks* linkManager)
    : window(saverWindow), links(linkManager),
      populationPath(platform::system::populationFilePath()) {
    for (int32_t pen = 0; pen < penCount; ++pen) {
        pens[pen] = platform::gdi::createPen(penColours[pen]);
    }
}

// The pens go first; the lock and then the sides (bottom, top, right, left, the reverse of
// their declaration) are destroyed by the members' own destructors. The slots are the loop's to
// empty.
World::~World() {
    for (platform::gdi::Pen*& pen : pens) {
        platform::gdi::deletePen(pen);
        pen = nullptr;
    }
}

int32_t World::addBiot(Biot* biot) {
    for (int32_t index = 0; index < slotCount; ++index) {
        if (slots[index] != nullptr) {
            continue;
        }
        slots[index] = biot;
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
    const int32_t end = highWater;
    // Inclusive bounds: boxes that share one edge pixel overlap.
    const auto meets = [biot](const Rect& other) {
        return biot->right >= other.left && other.right >= biot->left &&
               other.top <= biot->bottom && other.bottom >= biot->top;
    };
    const auto overlapping = [biot, &meets](const Biot* other) {
        return other != nullptr && other != biot && meets(*other);
    };
    int32_t index = *cursor < 0 ? 0 : *cursor;
    if (overlapIndex_.active()) {
        // Only the slots the index names can overlap; they are tested in slot order as below.
        const uint64_t* candidates = overlapIndex_.candidatesNear(*biot);
        const int32_t last = std::min(end, OverlapIndex::slotCount);
        const int32_t moving = overlapIndex_.moving();
        for (int32_t word = index >> 6; index < last; ++word) {
            uint64_t bits = candidates[word] & (~uint64_t(0) << (index & 63));
            for (; bits != 0; bits &= bits - 1) {
                const int32_t slot = (word << 6) + std::countr_zero(bits);
                if (slot >= last) {
                    return nullptr;
                }
                // The index holds every box but the stepping biot's as it is now.
                const Biot* other = slots[slot];
                if (other != nullptr && other != biot &&
                    (slot == moving ? meets(*other) : meets(overlapIndex_.box(slot)))) {
                    *cursor = slot + 1;
                    return slots[slot];
                }
            }
            index = (word + 1) << 6;
        }
        return nullptr;
    }
    for (; index < end; ++index) {
        if (overlapping(slots[index])) {
            *cursor = index + 1;
            return slots[index];
        }
    }
    return nullptr;
}

void World::beginStepPass() {
    if (highWater < indexedPopulation) {
        return;
    }
    overlapIndex_.begin(*this);
    for (int32_t index = 0; index < highWater; ++index) {
        if (slots[index] != nullptr) {
            overlapIndex_.enter(index, *slots[index]);
        }
    }
}

void World::stepping(int32_t slot) {
    overlapIndex_.setMoving(slot);
}

void World::stepped(int32_t slot) {
    overlapIndex_.setMoving(-1);
    if (slots[slot] != nullptr) {
        overlapIndex_.enter(slot, *slots[slot]);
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

int32_t World::edgeLength(int32_t side) const {
    return side < 2 ? bottom - top : right - left;
}
