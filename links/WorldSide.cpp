// The four edges of the world. Their geometry is given on the basis the simulation loop sets up:
// the world's left and top are 0, W its width and H its height. A gate is centred on its edge
// and as long as the linked world's edge (a = (edge - L) / 2 from either end), so the two linked
// gates' leading coordinates are a and -a and an arrival lines the two edges up centre to centre.

#include "links/WorldSide.h"

#include "biots/Biot.h"
#include "biots/ByteBuffer.h"
#include "world/World.h"

#include <algorithm>
#include <cassert>

template <>
void RingQueue<Biot>::destroy(Biot* item) {
    delete item;
}

template <>
void RingQueue<ByteBuffer>::destroy(ByteBuffer* item) {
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

} // namespace

void WorldSide::reset(World* home) {
    assert(home != nullptr && "a side follows a world");
    world = home;
    gate = Rect{};
    arrivals.clear();
    departures.clear();
    wallCount = 1;
}

void WorldSide::followWorld() {
    assert(world != nullptr && "reset gives the side its world");
    if (wallCount == 4) {
        openGate(gateLength()); // the same gate length, centred on the new edge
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
}

// An arrival or a returned biot ends with the inner edge of its box one unit inside the world,
// the rest of it still in the gate area. For an open gate that unit lies just inside the gate's
// inner edge; the world's edge is used so that a biot turned back after its side has closed
// still lands inside.

void LeftSide::reset(World* home) {
    WorldSide::reset(home);
    setWall(0, home->left, home->top, home->left, home->bottom);
}

void LeftSide::openGate(int32_t peerEdgeLength) {
    openAcrossX(0, -1, peerEdgeLength);
}

void LeftSide::placeArrival(Biot& biot) {
    biot.moveBy(1 - biot.right, gate.top);
}

void LeftSide::returnBiot(Biot& biot) {
    biot.moveBy(1 - biot.right, 0);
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
    biot.moveBy((worldWidth() - 1) - biot.left, gate.top);
}

void RightSide::returnBiot(Biot& biot) {
    biot.moveBy((worldWidth() - 1) - biot.left, 0);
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
    biot.moveBy(gate.left, 1 - biot.bottom);
}

void TopSide::returnBiot(Biot& biot) {
    biot.moveBy(0, 1 - biot.bottom);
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
    biot.moveBy(gate.left, (worldHeight() - 1) - biot.top);
}

void BottomSide::returnBiot(Biot& biot) {
    biot.moveBy(0, (worldHeight() - 1) - biot.top);
}

int32_t BottomSide::gateLength() const {
    return gate.right - gate.left;
}
