#include "world/WorldSide.h"

#include "base/ByteBuffer.h"
#include "biots/Biot.h"
#include "tests/common/TestWorld.h"
#include "world/World.h"

#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

// Counting deletions: while tracking, every pointer given to the global operator delete is
// remembered, so a test can tell that a queue destroyed what it held.
namespace {
// Only the test's own thread is tracked: other threads (a finished connect attempt) free memory
// too.
thread_local bool tracking = false;
constexpr int32_t trackedCapacity = 64;
const void* deletedPointers[trackedCapacity];
int32_t deletedCount = 0;

void remember(const void* pointer) {
    if (tracking && pointer != nullptr && deletedCount < trackedCapacity) {
        deletedPointers[deletedCount++] = pointer;
    }
}

bool wasDeleted(const void* pointer) {
    for (int32_t i = 0; i < deletedCount; ++i) {
        if (deletedPointers[i] == pointer) {
            return true;
        }
    }
    return false;
}
} // namespace

// Every replaceable form without an alignment goes through malloc and free, so that the forms
// the test does not care about still pair up with the ones it watches.
void* operator new(std::size_t size) {
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        std::abort();
    }
    return memory;
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* pointer) noexcept {
    remember(pointer);
    std::free(pointer);
}
void operator delete[](void* pointer) noexcept {
    operator delete(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    operator delete(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    operator delete(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    operator delete(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    operator delete(pointer);
}

namespace quorvane {

namespace {

using fixture::WorldFixture;

struct Wall {
    int32_t x1, y1, x2, y2;
};

void expectWall(const LineSegment& wall, const Wall& want, const char* what) {
    EXPECT_EQ(wall.x1, want.x1) << what;
    EXPECT_EQ(wall.y1, want.y1) << what;
    EXPECT_EQ(wall.x2, want.x2) << what;
    EXPECT_EQ(wall.y2, want.y2) << what;
    EXPECT_EQ(wall.vertical, want.x1 == want.x2 ? 1 : 0) << what;
}

TEST(WorldSide, resetClosesEachSideWithOneWallAlongItsEdge) {
    WorldFixture f(800, 600);
    const Wall edges[4] = {{0, 0, 0, 600}, {800, 0, 800, 600}, {0, 0, 800, 0}, {0, 600, 800, 600}};
    for (int32_t side = 0; side < 4; ++side) {
        WorldSide& s = *f.world.sides[side];
        s.reset(&f.world);
        s.openGate(500);
        s.reset(&f.world);
        EXPECT_EQ(s.world, &f.world);
        EXPECT_EQ(s.wallCount, 1);
        EXPECT_EQ(s.gate.left, 0);
        EXPECT_EQ(s.gate.right, 0);
        EXPECT_EQ(s.gate.top, 0);
        EXPECT_EQ(s.gate.bottom, 0);
        EXPECT_EQ(s.gateLength(), 0);
        expectWall(s.walls[0], edges[side], "edge");
    }
}

TEST(WorldSide, openGateCentresAGateOfThePeersLengthWithJambsAndEdgeWalls) {
    struct Case {
        int32_t side, width, height, peer;
        Rect gate; // left, right, bottom, top
        int32_t length;
        Wall walls[4];
    };
    // clang-format off
    const Case cases[] = {
        // Equal lengths: the whole edge is the gate, the jambs on the corners' lines.
        {0, 800, 600, 600, {-200, 0, 600, 0}, 600,
         {{0, 600, -200, 600}, {0, 0, -200, 0}, {0, 600, 0, 800}, {0, 0, 0, -200}}},
        // A longer peer edge reaches past both corners.
        {0, 800, 600, 800, {-200, 0, 700, -100}, 800,
         {{0, 700, -200, 700}, {0, -100, -200, -100}, {0, 700, 0, 800}, {0, -100, 0, -200}}},
        // Odd differences: one unit longer or shorter than the peer's edge.
        {0, 800, 601, 500, {-200, 0, 551, 50}, 501,
         {{0, 551, -200, 551}, {0, 50, -200, 50}, {0, 551, 0, 801}, {0, 50, 0, -200}}},
        {0, 800, 500, 601, {-200, 0, 550, -50}, 600,
         {{0, 550, -200, 550}, {0, -50, -200, -50}, {0, 550, 0, 700}, {0, -50, 0, -200}}},
        {1, 800, 600, 500, {800, 1000, 550, 50}, 500,
         {{800, 550, 1000, 550}, {800, 50, 1000, 50}, {800, 550, 800, 800}, {800, 50, 800, -200}}},
        // Halving truncates toward zero: 600 - 601 gives a = 0, a gate one unit short.
        {1, 800, 600, 601, {800, 1000, 600, 0}, 600,
         {{800, 600, 1000, 600}, {800, 0, 1000, 0}, {800, 600, 800, 800}, {800, 0, 800, -200}}},
        {1, 800, 600, 900, {800, 1000, 750, -150}, 900,
         {{800, 750, 1000, 750}, {800, -150, 1000, -150}, {800, 750, 800, 800}, {800, -150, 800, -200}}},
        {2, 800, 600, 800, {0, 800, 0, -200}, 800,
         {{0, 0, 0, -200}, {800, 0, 800, -200}, {0, 0, -200, 0}, {800, 0, 1000, 0}}},
        {2, 800, 600, 500, {150, 650, 0, -200}, 500,
         {{150, 0, 150, -200}, {650, 0, 650, -200}, {150, 0, -200, 0}, {650, 0, 1000, 0}}},
        {2, 800, 600, 1000, {-100, 900, 0, -200}, 1000,
         {{-100, 0, -100, -200}, {900, 0, 900, -200}, {-100, 0, -200, 0}, {900, 0, 1000, 0}}},
        {3, 800, 600, 800, {0, 800, 800, 600}, 800,
         {{0, 600, 0, 800}, {800, 600, 800, 800}, {0, 600, -200, 600}, {800, 600, 1000, 600}}},
        {3, 800, 600, 1001, {-100, 900, 800, 600}, 1000,
         {{-100, 600, -100, 800}, {900, 600, 900, 800}, {-100, 600, -200, 600}, {900, 600, 1000, 600}}},
        {3, 801, 600, 500, {150, 651, 800, 600}, 501,
         {{150, 600, 150, 800}, {651, 600, 651, 800}, {150, 600, -200, 600}, {651, 600, 1001, 600}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        WorldFixture f(c.width, c.height);
        WorldSide& s = *f.world.sides[c.side];
        s.reset(&f.world);
        s.openGate(c.peer);
        EXPECT_EQ(s.wallCount, 4);
        EXPECT_EQ(s.gate.left, c.gate.left) << c.side << "/" << c.peer;
        EXPECT_EQ(s.gate.right, c.gate.right) << c.side << "/" << c.peer;
        EXPECT_EQ(s.gate.top, c.gate.top) << c.side << "/" << c.peer;
        EXPECT_EQ(s.gate.bottom, c.gate.bottom) << c.side << "/" << c.peer;
        EXPECT_EQ(s.gateLength(), c.length) << c.side << "/" << c.peer;
        for (int32_t w = 0; w < 4; ++w) {
            expectWall(s.walls[w], c.walls[w], "wall");
        }
    }
}

TEST(WorldSide, aHostilePeerLengthCannotOverflowTheGate) {
    WorldFixture f(800, 600);
    for (int32_t side = 0; side < 4; ++side) {
        for (int32_t peer : {INT32_MIN, INT32_MAX, -5}) {
            WorldSide& s = *f.world.sides[side];
            s.reset(&f.world);
            s.openGate(peer);
            EXPECT_LE(s.gate.top, s.gate.bottom);
            EXPECT_LE(s.gate.left, s.gate.right);
            EXPECT_GE(s.gateLength(), 0);
        }
    }
}

// A biot 20 wide and 10 high with its origin in the middle of its box.
Biot& boxed(WorldFixture& f, int32_t left, int32_t top) {
    Biot& biot = f.add();
    biot.minX = -10;
    biot.maxX = 10;
    biot.minY = -5;
    biot.maxY = 5;
    biot.originX = left + 10;
    biot.originY = top + 5;
    biot.fitBox();
    biot.posX = 3.5f;
    biot.posY = -2.25f;
    return biot;
}

TEST(WorldSide, arrivalsLandWhollyInsideTheWorldWithinTheGatesSpan) {
    struct Case {
        int32_t side;
        int32_t peerEdge;  // 0: the side is closed
        int32_t left, top; // the box as decoded
        int32_t wantLeft, wantTop;
    };
    // 800 x 600 world, 20 x 10 boxes. Peer edges of 500: the left and right gates run over
    // y 50..550, the top and bottom gates over x 150..650.
    const Case cases[] = {
        {0, 500, 300, 200, 1, 250},
        {1, 500, 300, 200, 779, 250},
        {2, 500, 300, 200, 450, 1},
        {3, 500, 300, 200, 450, 589},
        // Past the end of the gate, or far off as a hostile record has it: within the span.
        {0, 500, 300, 540, 1, 540},
        {1, 500, 300, -553645339, 779, 50},
        {3, 500, 2000000000, 200, 630, 589},
        // A gate longer than the edge: within the world.
        {0, 2000, 300, 650, 1, 0},
        // The side closed before the record was born: anywhere along the edge.
        {2, 0, 300, 200, 300, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " top " << c.top);
        WorldFixture f(800, 600);
        WorldSide& s = *f.world.sides[c.side];
        s.reset(&f.world);
        if (c.peerEdge != 0) {
            s.openGate(c.peerEdge);
        }
        Biot& biot = boxed(f, c.left, c.top);
        s.placeArrival(biot);
        EXPECT_EQ(biot.left, c.wantLeft);
        EXPECT_EQ(biot.top, c.wantTop);
        EXPECT_EQ(biot.right, c.wantLeft + 20);
        EXPECT_EQ(biot.bottom, c.wantTop + 10);
        EXPECT_EQ(biot.originX, c.wantLeft + 10);
        EXPECT_EQ(biot.originY, c.wantTop + 5);
        EXPECT_EQ(biot.posX, 3.5f);
        EXPECT_EQ(biot.posY, -2.25f);
    }
}

TEST(WorldSide, returnBiotKeepsItsPlaceAlongTheEdge) {
    struct Case {
        int32_t side;
        int32_t peerEdge; // 0: the side closed while the biot was away
        int32_t left, top;
        int32_t wantLeft, wantTop;
    };
    const Case cases[] = {
        {0, 500, -15, 200, -19, 200},
        {1, 500, 790, 200, 799, 200},
        {2, 500, 300, -3, 300, -9},
        {3, 500, 300, 595, 300, 599},
        // A gate longer than the edge reaches past the corners: back within the world.
        {0, 2000, -15, 900, -19, 590},
        {2, 2000, -300, -3, 0, -9},
        // Closed: wholly inside.
        {1, 0, 790, 200, 779, 200},
        {3, 0, 300, 595, 300, 589},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " peer " << c.peerEdge);
        WorldFixture f(800, 600);
        WorldSide& s = *f.world.sides[c.side];
        s.reset(&f.world);
        if (c.peerEdge != 0) {
            s.openGate(c.peerEdge);
        }
        Biot& biot = boxed(f, c.left, c.top);
        s.returnBiot(biot);
        EXPECT_EQ(biot.left, c.wantLeft);
        EXPECT_EQ(biot.top, c.wantTop);
        EXPECT_EQ(biot.originX, c.wantLeft + 10);
        EXPECT_EQ(biot.originY, c.wantTop + 5);
    }
}

TEST(WorldSide, queuesHoldFiveAndReuseTheFreedSlot) {
    WorldFixture f;
    WorldSide& s = f.world.leftSide;
    s.reset(&f.world);
    s.openGate(100);
    Biot* biots[7];
    ByteBuffer* records[7];
    for (int32_t i = 0; i < 7; ++i) {
        biots[i] = new Biot(&f.world);
        records[i] = new ByteBuffer();
    }
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(s.queueDeparture(biots[i]));
        EXPECT_TRUE(s.queueArrival(records[i]));
    }
    EXPECT_FALSE(s.queueDeparture(biots[5]));
    EXPECT_FALSE(s.queueArrival(records[5]));
    EXPECT_EQ(s.departures.count, 5);
    EXPECT_EQ(s.arrivals.count, 5);

    EXPECT_EQ(s.takeDeparture(), biots[0]);
    EXPECT_EQ(s.takeArrival(), records[0]);
    EXPECT_TRUE(s.queueDeparture(biots[5]));
    EXPECT_TRUE(s.queueArrival(records[5]));
    EXPECT_EQ(s.departures.items[0], biots[5]);
    EXPECT_EQ(s.arrivals.items[0], records[5]);
    EXPECT_FALSE(s.queueDeparture(biots[6]));
    EXPECT_FALSE(s.queueArrival(records[6]));

    for (int32_t i = 1; i < 6; ++i) {
        EXPECT_EQ(s.takeDeparture(), biots[i]);
        EXPECT_EQ(s.takeArrival(), records[i]);
    }
    // Empty: nothing taken, nothing moves.
    const int32_t head = s.arrivals.head;
    const int32_t tail = s.arrivals.tail;
    EXPECT_EQ(s.takeArrival(), nullptr);
    EXPECT_EQ(s.takeDeparture(), nullptr);
    EXPECT_EQ(s.arrivals.head, head);
    EXPECT_EQ(s.arrivals.tail, tail);
    EXPECT_EQ(s.arrivals.count, 0);
    EXPECT_EQ(head, 1);
    for (int32_t i = 0; i < 7; ++i) {
        delete biots[i];
        delete records[i];
    }
}

TEST(WorldSide, resetDestroysWhateverTheQueuesStillHold) {
    WorldFixture f;
    WorldSide& s = f.world.topSide;
    s.reset(&f.world);
    s.openGate(100);
    Biot* biot = new Biot(&f.world);
    ByteBuffer* record = new ByteBuffer(534);
    ASSERT_TRUE(s.queueDeparture(biot));
    ASSERT_TRUE(s.queueArrival(record));
    ASSERT_NE(s.takeArrival(), nullptr); // taken: the caller owns it now
    ASSERT_TRUE(s.queueArrival(record));

    deletedCount = 0;
    tracking = true;
    s.reset(&f.world);
    tracking = false;
    EXPECT_TRUE(wasDeleted(biot));
    EXPECT_TRUE(wasDeleted(record));
    EXPECT_EQ(s.departures.count, 0);
    EXPECT_EQ(s.arrivals.count, 0);
    EXPECT_EQ(s.arrivals.head, 0);
    EXPECT_EQ(s.arrivals.tail, 0);
    for (int32_t i = 0; i < RingQueue<Biot>::capacity; ++i) {
        EXPECT_EQ(s.departures.items[i], nullptr);
        EXPECT_EQ(s.arrivals.items[i], nullptr);
    }
}

TEST(WorldSide, closingTheGateBringsDeparturesBackAndKeepsWhatWasAccepted) {
    WorldFixture f;
    WorldSide& s = f.world.rightSide;
    s.reset(&f.world);
    s.openGate(100);
    Biot* leaving = new Biot(&f.world);
    ByteBuffer* record = new ByteBuffer(534);
    ASSERT_TRUE(s.queueDeparture(leaving));
    ASSERT_TRUE(s.queueArrival(record));

    deletedCount = 0;
    tracking = true;
    s.closeGate();
    tracking = false;
    EXPECT_EQ(deletedCount, 0);
    EXPECT_EQ(s.wallCount, 1);
    EXPECT_EQ(s.departures.count, 0);
    EXPECT_EQ(s.returns.count, 1);
    EXPECT_EQ(s.returns.front(), leaving);
    EXPECT_EQ(s.arrivals.front(), record);
    Biot* late = new Biot(&f.world);
    EXPECT_FALSE(s.queueDeparture(late)); // the caller keeps it and turns it back
    delete late;
}

} // namespace

} // namespace quorvane
