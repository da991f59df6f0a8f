#pragma once
// What a biot sees of the world it lives in, and all that biots/ knows of it: the bounds (the
// Rect base), the parameters (WorldParameters), the walls and gates of the four edges, the
// counters a biot adds to, the pens and contexts it draws with, and a few services: a slot for a
// newborn, the neighbours whose boxes meet its own, an identifier, a sound cue, the way back
// through an edge and an off-screen surface. The World provides it (world/World.h), so biots/
// sits below world/ and never includes it.
//
// The data are plain fields that a step reads as it read the World's, at no cost; the services
// are virtual, one indirect call each, and none of them is made more than a few times per biot
// and frame.

#include "base/Geometry.h"
#include "biots/WorldParameters.h"
#include "platform/gdi/GdiHolders.h"

#include <cstdint>

namespace quorvane {

namespace platform::gdi {
class DeviceContext;
class Pen;
} // namespace platform::gdi

class Biot;

// One edge as a biot meets it: closed, one wall along it; open (linked to another world), two
// stretches of wall and two jambs around a gate. The World's sides are these (world/WorldSide.h).
struct HabitatEdge {
    Rect gate;
    int32_t wallCount = 0;
    LineSegment walls[4];
};

class Habitat : public Rect, public WorldParameters {
public:
    Habitat() = default;
    Habitat(const Habitat&) = delete;
    Habitat& operator=(const Habitat&) = delete;

    // Stores the biot in the lowest free slot; 0 when all are taken (the caller keeps it).
    [[nodiscard]] virtual int32_t addBiot(Biot* biot) = 0;
    // The next biot from slot *cursor on whose box overlaps biot's (bounds inclusive).
    [[nodiscard]] virtual Biot* nextOverlapping(const Biot* biot, int32_t* cursor) = 0;
    // The next identifier; 0xFFFFFFFF is never handed out.
    virtual uint32_t newBiotId() = 0;
    // Sound cues by resource name ("birth", "slurp", ...), found without regard to case.
    virtual void playSound(const char* name, int32_t wait) = 0;
    // A biot that could not go through edge side (0 left, 1 right, 2 top, 3 bottom) is put back
    // inside by that edge.
    virtual void returnThrough(int32_t side, Biot& biot) = 0;
    // An off-screen context at least width x height for the flicker-free drawing, kept between
    // calls; null when none can be made.
    virtual platform::gdi::DeviceContext* composeSurface(int32_t width, int32_t height) = 0;

    // The four edges in side order, set by the World to its sides.
    const HabitatEdge* edges[4] = {};
    int32_t genePositions = 10;
    // The crowding this frame's failed placements and stuck contacts add up, and the World's
    // running crowding made of it: while that is positive, light costs a biot instead of feeding
    // it.
    int32_t crowdingThisFrame = 0;
    int32_t crowding = 0;
    // Births and deaths of the current period.
    int32_t births = 0;
    int32_t deaths = 0;

    // Drawing: the twelve pens by colour number, and the contexts of the current frame (null
    // while there is nothing to draw into).
    platform::gdi::OwnedPen pens[penCount];
    int32_t flickerFree = 0;
    platform::gdi::DeviceContext* memoryDC = nullptr;
    platform::gdi::DeviceContext* windowDC = nullptr;

protected:
    ~Habitat() = default;
};

} // namespace quorvane
