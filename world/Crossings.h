#pragma once
// Biots coming in through the sides: those received from the linked worlds (arrivals) and this
// world's own that could not cross (returns).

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
void admitCrossings(World& world, CrossingObserver* observer = nullptr);
