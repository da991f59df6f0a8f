// Pausing the world and reaching into it with the mouse, on the user-interface thread.
// Suspension only happens while this thread holds the World's lock, so the simulation thread is
// always between frames when it stops; the mouse action changes the chosen biot while the
// simulation thread is held, so the biot is never in the middle of a step.
#include "biots/Biot.h"
#include "biots/Energy.h"
#include "platform/threads/ThreadSafety.h"
#include "world/World.h"

namespace quorvane {

namespace {

constexpr int32_t noDistance = 30000;  // farther than any point of a box from its centre
constexpr uint32_t punishAge = 200000; // past any life span the settings offer
constexpr int32_t modePunish = 0;
constexpr int32_t modeFeed = 2;

} // namespace

void World::pause() {
    if (thread == nullptr) {
        return;
    }
    const platform::threads::ScopedLock guard(*this);
    if (thread->suspend() == 0) {
        paused = 1;
    }
}

void World::resume() {
    if (thread == nullptr) {
        return;
    }
    const platform::threads::ScopedLock guard(*this);
    if (thread->resume() == 1) {
        paused = 0;
    }
}

int32_t World::togglePause() {
    if (paused == 1) {
        resume();
        return 0;
    }
    pause();
    return 1;
}

Biot* World::biotNearest(int32_t x, int32_t y) const {
    Biot* chosen = nullptr;
    int32_t best = noDistance;
    for (int32_t i = 0; i < highWater; ++i) {
        Biot* biot = slots[i].get();
        if (biot == nullptr) {
            continue;
        }
        int32_t d = biot->centreDistance(x, y);
        if (d >= 0 && d < best) {
            chosen = biot;
            best = d;
        }
    }
    return chosen;
}

void World::feedOrPunish(int32_t x, int32_t y, int32_t mode) {
    pause();
    Biot* chosen = biotNearest(x, y);
    if (chosen != nullptr) {
        if (mode == modePunish) {
            playSound("PUNISH", 1);
            if (lifeSpan != 0) {
                chosen->flash = colourNumber(ColourNumber::yellow);
                chosen->age += punishAge;
            } else {
                chosen->energy = addEnergy(chosen->energy, -int64_t(chosen->capacity));
                chosen->flash = colourNumber(ColourNumber::yellow);
            }
        } else if (mode == modeFeed) {
            playSound("FOOD", 1);
            chosen->energy = addEnergy(chosen->energy, chosen->capacity);
            chosen->flash = colourNumber(ColourNumber::green);
        }
    }
    resume();
}

} // namespace quorvane
