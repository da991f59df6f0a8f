#pragma once
// Biots coming in through the sides: those received from the linked worlds (arrivals) and this
// world's own that could not cross (returns); and the biots a save writes, which include every
// one the world still owns on its way through a side.

#include "platform/threads/ThreadSafety.h"
#include "world/World.h"

#include <cstdint>
#include <functional>

namespace quorvane {

class Biot;
class World;

// Told of every biot that has just taken a slot (tests watch the crossings with it).
class CrossingObserver {
public:
    virtual ~CrossingObserver() = default;
    virtual void admitted(Biot& biot, bool returned) = 0;
};

// Brings the biots waiting at the sides into the world's free slots, side by side in index
// order: first the returns, turned back through the side they tried to leave by, then the
// arrivals, decoded from their records and placed just inside the facing edge. Whatever finds no
// free slot stays queued for the next frame: an accepted biot is the world's to keep. Runs on the
// simulation thread under the World's lock and the link manager's lock.
void admitCrossings(World& world, CrossingObserver* observer = nullptr)
    QUOR_REQUIRES(world, *world.links);

// The biots that hold a claim on one of the world's slots besides those in them: its own on their
// way through a side (queued to leave, sent and not yet accepted, waiting to come back) and those
// accepted from other worlds and not yet born here. Takes the link manager's lock itself; a
// caller that acts on the count holds it around both.
int32_t biotsOnTheirWay(World& world);
// Whether the world can take one more biot with every claim on its slots kept: a biot of its own
// that comes back must find its place, and a save must hold no more than the slots.
bool hasRoomForAnother(World& world);

// Every biot the world owns, as a save writes it: first the biots in the slots, in slot order,
// then those on their way through a side, side by side: the returns, the departures still
// queued, the biot each link has sent and not yet seen ACCEPTED (it is this world's until then),
// and the arrivals already accepted from another world. Each of these is handed over as a copy
// placed wholly inside the world at its side (an arrival where it would land, one of this
// world's own turned back the way it came), so that a load finds it inside; the queues and the
// links are not changed. Under the World's lock; takes the link manager's lock itself.
void forEachBiotToSave(World& world, const std::function<void(const Biot&)>& visit);

} // namespace quorvane
