#pragma once
// One edge of the world. Closed, it is one wall along the whole edge. Open (linked to another
// computer's world), the wall is broken by a gate as long as the linked world's edge, centred on
// the edge, with two jambs that run 200 units outward; a biot that walks wholly into the area
// beyond the gate has left this world. The two queues carry biots between the simulation thread
// and the network code: departures (biots that left, waiting to be sent), arrivals (received
// records waiting to be born here) and returns (biots of this world that could not cross: refused
// by the other world, or still queued when the link ended). Every queue operation runs under the
// link manager's lock.

#include "base/Geometry.h"
#include "biots/Habitat.h"
#include "platform/threads/ThreadSafety.h"

#include <cstdint>

namespace quorvane {

class Biot;
class ByteBuffer;
class World;
class WorldLinks;

// Queued biots and records are destroyed with their bodies and buffers (world/WorldSide.cpp).
void destroyQueued(Biot* item);
void destroyQueued(ByteBuffer* item);

// A fixed ring of owned pointers, five unless said otherwise; one more is refused, not queued.
template <typename T, int32_t Capacity = 5>
class RingQueue {
public:
    static constexpr int32_t capacity = Capacity;

    RingQueue() = default;
    ~RingQueue() { clear(); }
    RingQueue(const RingQueue&) = delete;
    RingQueue& operator=(const RingQueue&) = delete;

    // False (and the caller keeps the item) when the slot at tail is occupied.
    bool push(T* item) {
        if (items[tail] != nullptr) {
            return false;
        }
        items[tail] = item;
        tail = (tail + 1) % capacity;
        ++count;
        return true;
    }
    // The item at head, or null (and nothing changes) when that slot is empty.
    T* take() {
        T* item = items[head];
        if (item == nullptr) {
            return nullptr;
        }
        items[head] = nullptr;
        head = (head + 1) % capacity;
        --count;
        return item;
    }
    // The item at head, left in the queue; null when empty.
    [[nodiscard]] T* front() const { return items[head]; }
    // Destroys every item still held; head, tail and count become 0.
    void clear() {
        for (T*& item : items) {
            if (item != nullptr) {
                destroyQueued(item);
            }
            item = nullptr;
        }
        head = tail = count = 0;
    }

    int32_t head = 0;
    int32_t tail = 0;
    int32_t count = 0;
    T* items[capacity] = {};
};

// The gate and the walls (HabitatEdge) are what the biots meet of a side.
class WorldSide : public HabitatEdge {
public:
    static constexpr int32_t gateDepth = 200; // how far the gate area and walls reach outward

    virtual ~WorldSide() = default;
    WorldSide(const WorldSide&) = delete;
    WorldSide& operator=(const WorldSide&) = delete;

    // The six virtual operations, in slot order. A side is reset at the start of a run, before
    // its links start, and by closeGate under the link manager's lock.
    virtual void reset(World* world);
    virtual void openGate(int32_t peerEdgeLength) QUOR_REQUIRES(queueLock) = 0;
    virtual ByteBuffer* takeArrival() QUOR_REQUIRES(queueLock);
    virtual void placeArrival(Biot& biot) = 0;
    virtual void returnBiot(Biot& biot) = 0;
    [[nodiscard]] virtual int32_t gateLength() const = 0;

    // The world's bounds have changed (its window was resized): the walls and an open gate
    // follow the new edge; the queues stay as they are.
    void followWorld();

    // False while the side takes no departures (closed, or its link has just ended).
    bool queueDeparture(Biot* biot) QUOR_REQUIRES(queueLock) {
        return departuresOpen != 0 && departures.push(biot);
    }
    Biot* takeDeparture() QUOR_REQUIRES(queueLock) { return departures.take(); }
    bool queueArrival(ByteBuffer* record) QUOR_REQUIRES(queueLock) { return arrivals.push(record); }

    // A biot of this world that could not cross waits here to come back through this side.
    // False (the caller keeps the biot) when the queue is full.
    bool queueReturn(Biot* biot) QUOR_REQUIRES(queueLock) { return returns.push(biot); }
    // The link of this side has ended: no more departures, and those still queued come back.
    // The gate's walls stay until closeGate, which only the simulation thread calls.
    void stopDepartures() QUOR_REQUIRES(queueLock);
    // Closes the gate as a link's end does: the walls become the closed edge, the queued
    // departures come back, and the arrivals (already accepted from the other world) and returns
    // stay to be born here.
    void closeGate() QUOR_REQUIRES(queueLock);
    // Moves a biot across and along this edge so that its box lies wholly inside the world; along
    // the edge within [from, to] where the world allows it. Used for arrivals and returns.
    void placeInside(Biot& biot, int32_t from, int32_t to) const;

    World* world = nullptr;
    // The lock of the queues: the link manager's, the world's links. This is its name for the
    // analysis (reset sets it to the world's links).
    WorldLinks* queueLock = nullptr;
    // The callers hold that lock under their own name for it (the World's links, the manager
    // itself), which the analysis cannot tie to the side's: called with it held, this says that
    // the side's is held, and checks that held is the world's links.
    void queuesHeld(const WorldLinks& held) const QUOR_REQUIRES(held)
        QUOR_ASSERT_CAPABILITY(queueLock);
    RingQueue<ByteBuffer> arrivals QUOR_GUARDED_BY(queueLock);
    RingQueue<Biot> departures QUOR_GUARDED_BY(queueLock);
    // Room for a whole departures queue and the biot in transit of a link that ended, twice.
    static constexpr int32_t returnCapacity = 12;
    RingQueue<Biot, returnCapacity> returns QUOR_GUARDED_BY(queueLock);
    // 1 from openGate until the link ends or the side is reset.
    int32_t departuresOpen QUOR_GUARDED_BY(queueLock) = 0;

protected:
    void setWall(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    [[nodiscard]] int32_t worldWidth() const;
    [[nodiscard]] int32_t worldHeight() const;
    void openAcrossX(int32_t x, int32_t outward, int32_t peerEdgeLength) QUOR_REQUIRES(queueLock);
    void openAcrossY(int32_t y, int32_t outward, int32_t peerEdgeLength) QUOR_REQUIRES(queueLock);
    // The side's own index, 0 left, 1 right, 2 top, 3 bottom.
    explicit WorldSide(int32_t index) : index_(index) {}
    [[nodiscard]] int32_t edgeLength() const;
    // What placeArrival and returnBiot do, the same for all four sides given the index.
    void placeThrough(Biot& biot) const;
    void returnThrough(Biot& biot) const;
    // followWorld's gate of a side without links, whose queues no other thread reaches.
    void reopenUnlinked();

private:
    int32_t index_ = 0;
};

class LeftSide : public WorldSide {
public:
    LeftSide() : WorldSide(0) {}
    void reset(World* world) override;
    void openGate(int32_t peerEdgeLength) override QUOR_REQUIRES(queueLock);
    void placeArrival(Biot& biot) override;
    void returnBiot(Biot& biot) override;
    [[nodiscard]] int32_t gateLength() const override;
};

class RightSide : public WorldSide {
public:
    RightSide() : WorldSide(1) {}
    void reset(World* world) override;
    void openGate(int32_t peerEdgeLength) override QUOR_REQUIRES(queueLock);
    void placeArrival(Biot& biot) override;
    void returnBiot(Biot& biot) override;
    [[nodiscard]] int32_t gateLength() const override;
};

class TopSide : public WorldSide {
public:
    TopSide() : WorldSide(2) {}
    void reset(World* world) override;
    void openGate(int32_t peerEdgeLength) override QUOR_REQUIRES(queueLock);
    void placeArrival(Biot& biot) override;
    void returnBiot(Biot& biot) override;
    [[nodiscard]] int32_t gateLength() const override;
};

class BottomSide : public WorldSide {
public:
    BottomSide() : WorldSide(3) {}
    void reset(World* world) override;
    void openGate(int32_t peerEdgeLength) override QUOR_REQUIRES(queueLock);
    void placeArrival(Biot& biot) override;
    void returnBiot(Biot& biot) override;
    [[nodiscard]] int32_t gateLength() const override;
};

} // namespace quorvane
