// Births. A biot holding more than twice the energy of its fully grown body keeps one body's
// worth and hands the rest to a litter of newborns, which take its genome (mixed with the
// mate's when it has mated), start small beside it and carry on its motor rhythm.
//
// The generator is drawn by inherit (choice and mutation draws) and by placeNear (one draw per
// newborn), newborn by newborn in litter order.

#include "biots/Biot.h"
#include "biots/Habitat.h"

#include <cstdint>
#include <memory>
#include <new>

namespace quorvane {

namespace {

void playMateCue(void* context) {
    static_cast<Habitat*>(context)->playSound("mate", 0);
}

} // namespace

void Biot::birthCheck() {
    if (!(2 * fullCapacity < energy)) {
        return;
    }
    const int32_t asexual = world->asexual;
    if (!(asexual > 1 || (asexual == 1 && mated > 0))) {
        return;
    }
    // The parent keeps one full body's energy; what was above it goes to the litter or is lost.
    energy = fullCapacity;
    const int32_t litter = (ownGenome.body.litter & 7) + 1;
    int32_t born = 0;
    for (int32_t attempt = 0; attempt < litter; ++attempt) {
        std::unique_ptr<Biot> child(new (std::nothrow) Biot(world));
        if (child == nullptr) {
            born += 1; // a newborn that could not be made is skipped, the litter goes on
            continue;
        }
        world->births += 1;
        child->inheritFrom(*this);
        if (child->placeNear(*this) == 0 || world->addBiot(child.get()) == 0) {
            // No room beside the parent or no free slot: born and died at once; the litter
            // ends here.
            world->deaths += 1;
            child->releaseImages();
            break;
        }
        static_cast<void>(child.release()); // its slot owns it now
        born += 1;
    }
    if (born > 0) {
        world->playSound("birth", 0);
        mated = 0;
    }
}

void Biot::inheritFrom(const Biot& parent) {
    dying = 0;
    mated = 0;
    releaseImages();
    drawnLeft = 0;
    drawnTop = 0;
    stage = 1;
    age = 0;
    lastPush = 0;
    motorCursor = 0;
    beat = 1;
    regrowPending = 0;
    segShown = 8;
    drawnPen = 11;
    flash = -2;
    for (Contact& c : contacts) {
        c = Contact{};
    }

    const Genome* mate = parent.mated != 0 ? &parent.mateGenome : nullptr;
    ownGenome.inherit(parent.ownGenome, mate, world->chance,
                      mate != nullptr ? playMateCue : nullptr, world);

    segTarget = biot::segmentSlots;
    originX = parent.originX;
    originY = parent.originY;
    energy = parent.fullCapacity / ((parent.ownGenome.body.litter & 7) + 1);
    parentId = parent.id;
    // The newborn continues the parent's motor rhythm where it stands.
    lastPush = static_cast<int32_t>(static_cast<uint32_t>(parent.lastPush) - parent.age);
    motorCursor = parent.motorCursor;
    build(0);
}

} // namespace quorvane
