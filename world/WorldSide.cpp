// The four edges of the world. Their geometry is given on the basis the simulation loop sets up:
// the world's left and top are 0, W its width and H its height. A gate is centred on its edge
// and as long as the linked world's edge (a = (edge - L) / 2 from either end), so the two linked
// gates' leading coordinates are a and -a and an arrival lines the two edges up centre to centre.

#include "world/WorldSide.h"

#include "base/ByteBuffer.h"
#include "biots/Biot.h"
#include "world/World.h"
#include "world/WorldLinks.h"

#include <algorithm>
#include <cassert>

namespace quorvane {

void destroyQueued(Biot* item) {
    delete item;
}

void destroyQueued(ByteBuffer* item) {
    delete item;
}

namespace {

// The peer's edge length comes off the wire. Halving its difference in 64 bits and keeping the
// result within this many units keeps every gate and wall coordinate, and every gate length,
// inside 32 bits; no real edge comes near it.
constexpr int64_t gateLimit = int64_t(1) << 29;

int32_t gateOffset(int32_t edge, int32_t peerEdgeLength) {
    const int64_t a = (int64_t(edge) - int64_t(peerEdgeLength)) / 2;
    return static_cast<int32_t>(std::clamp(a, -gateLimit, gateLimit));
}

// Where a box of `size` starting at `start` goes to lie within [lo, hi]: as near to start as it
// can, or at lo when it does not fit. In 64 bits: a record's box may be far off.
int64_t fitStart(int64_t start, int64_t size, int64_t lo, int64_t hi) {
    if (size >= hi - lo) {
        return lo;
    }
    return std::clamp(start, lo, hi - size);
}

} // namespace

// Not checked: at a run's start nothing else reaches the queues yet, and closeGate holds the lock.
void WorldSide::reset(World* home) QUOR_NO_THREAD_SAFETY_ANALYSIS {
    assert(home != nullptr && "a side follows a world");
    world = home;
    queueLock = home->links;
    gate = Rect{};
    arrivals.clear();
    departures.clear();
    returns.clear();
    departuresOpen = 0;
    wallCount = 1;
}

void WorldSide::stopDepartures() {
    departuresOpen = 0;
    while (Biot* biot = departures.take()) {
        if (!returns.push(biot)) {
            delete biot; // only after a run of ended links faster than the frames
        }
    }
}

void WorldSide::closeGate() {
    assert(world != nullptr && "reset gives the side its world");
    stopDepartures();
    // reset empties every queue; what must live on is carried across it.
    ByteBuffer* keptArrivals[RingQueue<ByteBuffer>::capacity] = {};
    Biot* keptReturns[returnCapacity] = {};
    int32_t arrivalCount = 0;
    int32_t returnCount = 0;
    while (ByteBuffer* record = arrivals.take()) {
        keptArrivals[arrivalCount++] = record;
    }
    while (Biot* biot = returns.take()) {
        keptReturns[returnCount++] = biot;
    }
    reset(world);
    for (int32_t i = 0; i < arrivalCount; ++i) {
        arrivals.push(keptArrivals[i]);
    }
    for (int32_t i = 0; i < returnCount; ++i) {
        returns.push(keptReturns[i]);
    }
}

int32_t WorldSide::edgeLength() const {
    return index_ < 2 ? worldHeight() : worldWidth();
}

void WorldSide::placeInside(Biot& biot, int32_t from, int32_t to) const {
    const int64_t W = worldWidth();
    const int64_t H = worldHeight();
    const bool vertical = index_ < 2; // a left or right edge
    const int64_t edge = vertical ? H : W;
    int64_t lo = std::max<int64_t>(0, from);
    int64_t hi = std::min<int64_t>(edge, to);
    if (hi <= lo) {
        lo = 0;
        hi = edge;
    }
    const int64_t width = int64_t(biot.right) - biot.left;
    const int64_t height = int64_t(biot.bottom) - biot.top;
    int64_t left = biot.left;
    int64_t top = biot.top;
    // Across the edge: one unit inside it. Along it: within the span, then within the world.
    if (vertical) {
        const int64_t inner = index_ == 0 ? 1 : W - 1 - width;
        left = fitStart(inner, width, 0, W);
        top = fitStart(fitStart(top, height, lo, hi), height, 0, H);
    } else {
        const int64_t inner = index_ == 2 ? 1 : H - 1 - height;
        top = fitStart(inner, height, 0, H);
        left = fitStart(fitStart(left, width, lo, hi), width, 0, W);
    }
    biot.moveBy(static_cast<int32_t>(left - biot.left), static_cast<int32_t>(top - biot.top));
}

void WorldSide::followWorld() {
    assert(world != nullptr && "reset gives the side its world");
    if (wallCount == 4) {
        // The same gate length, centred on the new edge. The gate's departures are the links':
        // their lock is held for it. A side without links has no other thread.
        if (world->links != nullptr) {
            const platform::threads::ScopedLock<WorldLinks> queues(*world->links);
            queuesHeld(*world->links);
            openGate(gateLength());
        } else {
            reopenUnlinked();
        }
        return;
    }
    const World& w = *world;
    if (this == w.sides[0]) {
        setWall(0, w.left, w.top, w.left, w.bottom);
    } else if (this == w.sides[1]) {
        setWall(0, w.right, w.top, w.right, w.bottom);
    } else if (this == w.sides[2]) {
        setWall(0, w.left, w.top, w.right, w.top);
    } else {
        setWall(0, w.left, w.bottom, w.right, w.bottom);
    }
}

void WorldSide::reopenUnlinked() QUOR_NO_THREAD_SAFETY_ANALYSIS {
    openGate(gateLength());
}

void WorldSide::queuesHeld(const WorldLinks& held) const {
    // A side not yet reset (a world that has not run) has empty queues and no world yet.
    assert((world == nullptr || &held == world->links) && "the queues are the world's links'");
    (void)held;
}

ByteBuffer* WorldSide::takeArrival() {
    return arrivals.take();
}

void WorldSide::setWall(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    walls[index] = LineSegment(x1, y1, x2, y2);
    walls[index].deriveLine();
}

int32_t WorldSide::worldWidth() const {
    assert(world != nullptr && "reset gives the side its world");
    return world->right - world->left;
}

int32_t WorldSide::worldHeight() const {
    assert(world != nullptr && "reset gives the side its world");
    return world->bottom - world->top;
}

// The gate of a left or right edge at x, its area reaching `outward` (-1 or +1) beyond the edge:
// two jambs across the gate's ends, and the edge walls beyond them past both corners.
void WorldSide::openAcrossX(int32_t x, int32_t outward, int32_t peerEdgeLength) {
    const int32_t H = worldHeight();
    const int32_t a = gateOffset(H, peerEdgeLength);
    const int32_t d = H - a;
    const int32_t beyond = x + outward * gateDepth;
    gate.left = std::min(x, beyond);
    gate.right = std::max(x, beyond);
    gate.top = std::min(a, d);
    gate.bottom = std::max(a, d);
    setWall(0, x, d, beyond, d);
    setWall(1, x, a, beyond, a);
    setWall(2, x, d, x, H + gateDepth);
    setWall(3, x, a, x, -gateDepth);
    wallCount = 4;
    departuresOpen = 1;
}

// The same for a top or bottom edge at y.
void WorldSide::openAcrossY(int32_t y, int32_t outward, int32_t peerEdgeLength) {
    const int32_t W = worldWidth();
    const int32_t a = gateOffset(W, peerEdgeLength);
    const int32_t d = W - a;
    const int32_t gl = std::min(a, d);
    const int32_t gr = std::max(a, d);
    const int32_t beyond = y + outward * gateDepth;
    gate.left = gl;
    gate.right = gr;
    gate.top = std::min(y, beyond);
    gate.bottom = std::max(y, beyond);
    setWall(0, gl, y, gl, beyond);
    setWall(1, gr, y, gr, beyond);
    setWall(2, gl, y, -gateDepth, y);
    setWall(3, gr, y, W + gateDepth, y);
    wallCount = 4;
    departuresOpen = 1;
}

// An arrival is moved along the edge by this gate's leading coordinate, which lines the two
// edges up centre to centre, and then lands wholly inside the world within the gate's span: a
// record from outside may carry any place, and a biot outside the world would be lost while it
// still took a slot. A returned biot keeps its place along the edge (within the world, as a gate
// longer than the edge reaches past the corners) and ends with the inner edge of its box one
// unit inside the world, so that it walks back in; once the side has closed, wholly inside.

void WorldSide::placeThrough(Biot& biot) const {
    const bool vertical = index_ < 2;
    biot.moveBy(vertical ? 0 : gate.left, vertical ? gate.top : 0);
    if (vertical) {
        placeInside(biot, gate.top, gate.bottom);
    } else {
        placeInside(biot, gate.left, gate.right);
    }
}

void WorldSide::returnThrough(Biot& biot) const {
    const int64_t edge = edgeLength();
    if (wallCount != 4) {
        placeInside(biot, 0, int32_t(edge));
        return;
    }
    const int64_t W = worldWidth();
    const int64_t H = worldHeight();
    int64_t dx = 0;
    int64_t dy = 0;
    if (index_ < 2) {
        dx = index_ == 0 ? 1 - int64_t(biot.right) : (W - 1) - int64_t(biot.left);
        const int64_t height = int64_t(biot.bottom) - biot.top;
        dy = fitStart(biot.top, height, 0, H) - biot.top;
    } else {
        dy = index_ == 2 ? 1 - int64_t(biot.bottom) : (H - 1) - int64_t(biot.top);
        const int64_t width = int64_t(biot.right) - biot.left;
        dx = fitStart(biot.left, width, 0, W) - biot.left;
    }
    biot.moveBy(static_cast<int32_t>(dx), static_cast<int32_t>(dy));
}

void LeftSide::reset(World* home) {
    WorldSide::reset(home);
    setWall(0, home->left, home->top, home->left, home->bottom);
}

void LeftSide::openGate(int32_t peerEdgeLength) {
    openAcrossX(0, -1, peerEdgeLength);
}

void LeftSide::placeArrival(Biot& biot) {
    placeThrough(biot);
}

void LeftSide::returnBiot(Biot& biot) {
    returnThrough(biot);
}

int32_t LeftSide::gateLength() const {
    return gate.bottom - gate.top;
}

void RightSide::reset(World* home) {
    WorldSide::reset(home);
    setWall(0, home->right, home->top, home->right, home->bottom);
}

void RightSide::openGate(int32_t peerEdgeLength) {
    openAcrossX(worldWidth(), +1, peerEdgeLength);
}

void RightSide::placeArrival(Biot& biot) {
    placeThrough(biot);
}

void RightSide::returnBiot(Biot& biot) {
    returnThrough(biot);
}

int32_t RightSide::gateLength() const {
    return gate.bottom - gate.top;
}

void TopSide::reset(World* home) {
    WorldSide::reset(home);
    setWall(0, home->left, home->top, home->right, home->top);
}

void TopSide::openGate(int32_t peerEdgeLength) {
    openAcrossY(0, -1, peerEdgeLength);
}

void TopSide::placeArrival(Biot& biot) {
    placeThrough(biot);
}

void TopSide::returnBiot(Biot& biot) {
    returnThrough(biot);
}

int32_t TopSide::gateLength() const {
    return gate.right - gate.left;
}

void BottomSide::reset(World* home) {
    WorldSide::reset(home);
    setWall(0, home->left, home->bottom, home->right, home->bottom);
}

void BottomSide::openGate(int32_t peerEdgeLength) {
    openAcrossY(worldHeight(), +1, peerEdgeLength);
}

void BottomSide::placeArrival(Biot& biot) {
    placeThrough(biot);
}

void BottomSide::returnBiot(Biot& biot) {
    returnThrough(biot);
}

int32_t BottomSide::gateLength() const {
    return gate.right - gate.left;
}

} // namespace quorvane
