#pragma once
// One edge of the world. Closed, it is one wall along the whole edge. Open (linked to another
// computer's world), the wall is broken by a gate as long as the linked world's edge, centred on
// the edge, with two jambs that run 200 units outward; a biot that walks wholly into the area
// beyond the gate has left this world. The two queues carry biots between the simulation thread
// and the network code: departures (biots that left, waiting to be sent) and arrivals
// (received records waiting to be born here). Every queue operation made by the link code runs
// under the link manager's lock.

#include "biots/Geometry.h"

#include <cstdint>

class Biot;
class ByteBuffer;
class World;

// A fixed ring of five owned pointers; a sixth item is refused, not queued.
template <typename T>
class RingQueue {
public:
    static constexpr int32_t capacity = 5;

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
    // Destroys every item still held; head, tail and count become 0.
    void clear() {
        for (T*& item : items) {
            destroy(item);
            item = nullptr;
        }
        head = tail = count = 0;
    }

    int32_t head = 0;
    int32_t tail = 0;
    int32_t count = 0;
    T* items[capacity] = {};

private:
    static void destroy(T* item);
};

// Queued biots and records are destroyed with their bodies and buffers (links/WorldSide.cpp).
template <>
void RingQueue<Biot>::destroy(Biot* item);
template <>
void RingQueue<ByteBuffer>::destroy(ByteBuffer* item);

class WorldSide {
public:
    static constexpr int32_t gateDepth = 200; // how far the gate area and walls reach outward

    WorldSide() = default;
    virtual ~WorldSide() = default;
    WorldSide(const WorldSide&) = delete;
    WorldSide& operator=(const WorldSide&) = delete;

    // The six virtual operations, in slot order.
    virtual void reset(World* world);
    virtual void openGate(int32_t peerEdgeLength) = 0;
    virtual ByteBuffer* takeArrival();
    virtual void placeArrival(Biot& biot) = 0;
    virtual void returnBiot(Biot& biot) = 0;
    [[nodiscard]] virtual int32_t gateLength() const = 0;

    // The world's bounds have changed (its window was resized): the walls and an open gate
    // follow the new edge; the queues stay as they are.
    void followWorld();

    bool queueDeparture(Biot* biot) { return departures.push(biot); }
    Biot* takeDeparture() { return departures.take(); }
    bool queueArrival(ByteBuffer* record) { return arrivals.push(record); }

    Rect gate;
    int32_t wallCount = 0;
    LineSegment walls[4];
    World* world = nullptr;
    RingQueue<ByteBuffer> arrivals;
    RingQueue<Biot> departures;

protected:
    void setWall(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    [[nodiscard]] int32_t worldWidth() const;
    [[nodiscard]] int32_t worldHeight() const;
    void openAcrossX(int32_t x, int32_t outward, int32_t peerEdgeLength);
    void openAcrossY(int32_t y, int32_t outward, int32_t peerEdgeLength);
};

class LeftSide : public WorldSide {
public:
    void reset(World* world) override;
    void openGate(int32_t peerEdgeLength) override;
    void placeArrival(Biot& biot) override;
    void returnBiot(Biot& biot) override;
    [[nodiscard]] int32_t gateLength() const override;
};

class RightSide : public WorldSide {
public:
    void reset(World* world) override;
    void openGate(int32_t peerEdgeLength) override;
    void placeArrival(Biot& biot) override;
    void returnBiot(Biot& biot) override;
    [[nodiscard]] int32_t gateLength() const override;
};

class TopSide : public WorldSide {
public:
    void reset(World* world) override;
    void openGate(int32_t peerEdgeLength) override;
    void placeArrival(Biot& biot) override;
    void returnBiot(Biot& biot) override;
    [[nodiscard]] int32_t gateLength() const override;
};

class BottomSide : public WorldSide {
public:
    void reset(World* world) override;
    void openGate(int32_t peerEdgeLength) override;
    void placeArrival(Biot& biot) override;
    void returnBiot(Biot& biot) override;
    [[nodiscard]] int32_t gateLength() const override;
};
