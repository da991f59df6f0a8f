/*
 * Checks the bookkeeping a World does itself, by calling its methods directly with no simulation
 * thread running. Biots live in a fixed array of owning slots, and a high-water mark bounds the
 * part that searches look at, so most tests fill slots, set the mark and the count by hand, and
 * then compare all of them after one call. Where one stack biot stands in for many, the slots must
 * release it before they are destroyed, or they would delete it. The last test resizes the window
 * and follows the change through bounds, walls, gate and biots.
 */
#include "world/World.h"

#include "biots/Biot.h"
#include "platform/system/System.h"
#include "tests/common/TestWorld.h"

#include <gtest/gtest.h>

namespace quorvane {

namespace {

using enum ColourNumber;
using fixture::WorldFixture;
using platform::window::HeadlessWindow;

TEST(World, startsWithItsInitialValues) {
    HeadlessWindow window(64, 48, fixture::ignoreMessages);
    World world(&window, nullptr);

    EXPECT_EQ(world.window, &window);
    EXPECT_EQ(world.links, nullptr);
    EXPECT_EQ(world.left, 0);
    // The bounds stay at zero although the window is 64 by 48: constructing a world does not read
    // the window's size.
    EXPECT_EQ(world.right, 0);
    EXPECT_EQ(world.bottom, 0);
    EXPECT_EQ(world.top, 0);
    EXPECT_EQ(world.halted.load(), 1);
    EXPECT_EQ(world.paused, 0);
    EXPECT_EQ(world.biotCount, 0);
    // The mark starts at 20 with no biot present, so it is an upper bound for searches and not a
    // count of occupied slots.
    EXPECT_EQ(world.highWater, 20);
    EXPECT_FLOAT_EQ(world.friction, 0.005f);
    EXPECT_EQ(world.startNew, 1);
    EXPECT_EQ(world.population, 20);
    EXPECT_EQ(world.chance, 12);
    EXPECT_EQ(world.asexual, 3);
    EXPECT_EQ(world.lifeSpan, 9000u);
    EXPECT_EQ(world.energyPerSegment, 1600);
    EXPECT_EQ(world.genePositions, 10);
    EXPECT_EQ(world.regenerationCost, 200);
    EXPECT_EQ(world.regenerationTime, 7);
    EXPECT_EQ(world.idCounter, 0u);
    EXPECT_EQ(world.flickerFree, 0);
    EXPECT_EQ(world.sound, 1);
    EXPECT_EQ(world.mouse, 1);
    EXPECT_EQ(world.parentAttack, 1);
    EXPECT_EQ(world.siblingsAttack, 1);
    EXPECT_EQ(world.composeDC, nullptr);
    EXPECT_EQ(world.windowDC, nullptr);
    EXPECT_EQ(world.memoryDC, nullptr);
    for (const std::unique_ptr<Biot>& slot : world.slots) {
        EXPECT_EQ(slot, nullptr);
    }
    const int32_t flash[5] = {colourNumber(yellow), colourNumber(blue), colourNumber(red),
                              colourNumber(yellow), colourNumber(yellow)};
    const int32_t light[5] = {4, 0, 0, 0, 0};
    const int32_t weight[5] = {4, 2, 1, 1, 1};
    // Each of the three tables is indexed by colour number.
    for (int32_t c = 0; c < 5; ++c) {
        EXPECT_EQ(world.contactFlash[c], flash[c]) << c;
        EXPECT_EQ(world.light[c], light[c]) << c;
        EXPECT_EQ(world.colorWeight[c], weight[c]) << c;
    }
    // The order of the indices matters: red against green is 4 and green against red is -4, so
    // what one side gains the other loses.
    EXPECT_EQ(world.contactEnergy[colourNumber(red)][colourNumber(green)], 4);
    EXPECT_EQ(world.contactEnergy[colourNumber(green)][colourNumber(red)], -4);
    EXPECT_EQ(world.contactEnergy[colourNumber(red)][colourNumber(blue)], -1);
    EXPECT_EQ(world.sides[0], &world.leftSide);
    EXPECT_EQ(world.sides[1], &world.rightSide);
    EXPECT_EQ(world.sides[2], &world.topSide);
    EXPECT_EQ(world.sides[3], &world.bottomSide);
    // A side has no walls until its reset is called, which gives it the wall along its edge.
    EXPECT_EQ(world.leftSide.wallCount, 0);
    EXPECT_EQ(world.populationPath, platform::system::populationFilePath());
}

// Each pen, drawn into a colour bitmap, gives the colour of its number.
TEST(World, createsThePensInColourNumberOrder) {
    HeadlessWindow window(8, 8, fixture::ignoreMessages);
    World world(&window, nullptr);
    const uint32_t expected[World::penCount] = {0x00FF00, 0x0000FF, 0xFF0000, 0x00FFFF,
                                                0xFFFFFF, 0x008000, 0x000080, 0x800000,
                                                0x008080, 0x808080, 0xFFFF00, 0x000000};
    platform::gdi::DeviceContext* dc = platform::gdi::createCompatibleDC(nullptr);
    platform::gdi::Bitmap* bitmap = platform::gdi::createCompatibleBitmap(nullptr, 4, 1);
    platform::gdi::Bitmap* previous = dc->selectBitmap(bitmap);
    for (int32_t pen = 0; pen < World::penCount; ++pen) {
        ASSERT_NE(world.pens[pen], nullptr);
        // Repainted for every pen, so that the stroke of the previous pen cannot pass for this
        // one's.
        dc->fillRect({0, 0, 4, 1}, platform::gdi::StockBrush::White);
        platform::gdi::Pen* before = dc->selectPen(world.pens[pen].get());
        dc->moveTo(0, 0);
        dc->lineTo(3, 0);
        dc->selectPen(before);
        // Pixel 1 lies inside the stroke from 0 to 3, so the check does not depend on whether the
        // end point is drawn.
        EXPECT_EQ(dc->pixel(1, 0), expected[pen]) << "pen " << pen;
    }
    // The bitmap has to be out of the device context before it is deleted, as GDI does not delete
    // a selected one.
    dc->selectBitmap(previous);
    platform::gdi::deleteBitmap(bitmap);
    platform::gdi::deleteDC(dc);
}

TEST(World, addBiotTakesTheLowestFreeSlotAndRaisesHighWater) {
    struct Case {
        int32_t filled; // slots 0..filled-1 taken before the call
        int32_t highWater;
        int32_t slot;
        int32_t highWaterAfter;
    };
    // The mark ends one past the new slot only when that slot lies at or beyond it. With 7 slots
    // filled and a mark of 3, slot 7 raises it to 8; with 2 filled, slot 2 is already below 3 and
    // nothing changes. The last case takes the final slot, 499, and brings the mark to 500.
    const Case cases[] = {
        {7, 3, 7, 8},
        {2, 3, 2, 3},
        {0, 20, 0, 20},
        {499, 20, 499, 500},
    };
    for (const Case& c : cases) {
        WorldFixture f;
        // One biot of the test's stands in every filled slot; the slots give it back at the end.
        Biot placeholder(&f.world);
        for (int32_t i = 0; i < c.filled; ++i) {
            f.world.slots[i].reset(&placeholder);
        }
        f.world.highWater = c.highWater;
        f.world.biotCount = c.filled;
        Biot* biot = new Biot(&f.world);
        // On success the slot owns the biot, so the test does not delete it.
        EXPECT_EQ(f.world.addBiot(biot), 1);
        EXPECT_EQ(f.world.slots[c.slot].get(), biot) << c.filled;
        EXPECT_EQ(f.world.highWater, c.highWaterAfter) << c.filled;
        EXPECT_EQ(f.world.biotCount, c.filled + 1);
        // Released, not reset: every filled slot points to the same stack object, which none of
        // them may delete.
        for (int32_t i = 0; i < c.filled; ++i) {
            (void)f.world.slots[i].release();
        }
    }
}

TEST(World, addBiotIntoAFullWorldChangesNothing) {
    WorldFixture f;
    Biot placeholder(&f.world); // in every slot, given back at the end
    for (std::unique_ptr<Biot>& slot : f.world.slots) {
        slot.reset(&placeholder);
    }
    f.world.highWater = World::slotCount;
    f.world.biotCount = World::slotCount;
    // Can live on the stack because a refused biot stays with the caller. Had a slot taken it, the
    // slot would later delete it.
    Biot newcomer(&f.world);
    EXPECT_EQ(f.world.addBiot(&newcomer), 0);
    EXPECT_EQ(f.world.biotCount, World::slotCount);
    EXPECT_EQ(f.world.highWater, World::slotCount);
    for (std::unique_ptr<Biot>& slot : f.world.slots) {
        EXPECT_EQ(slot.get(), &placeholder);
        (void)slot.release();
    }
}

// Sets the bounding box alone and leaves the origin and the body as they were, which is enough for
// a search that compares boxes.
void setBox(Biot& biot, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    biot.left = left;
    biot.top = top;
    biot.right = right;
    biot.bottom = bottom;
}

TEST(World, nextOverlappingCountsBoundsAsInclusive) {
    struct Case {
        int32_t left, top, right, bottom;
        bool overlaps;
    };
    // The asking biot covers (10, 10)..(20, 20).
    const Case cases[] = {
        {20, 20, 30, 30, true},  // one shared corner pixel
        {0, 0, 10, 10, true},    // the opposite corner
        {21, 10, 30, 20, false}, // one column to the right
        {10, 0, 20, 9, false},   // one row above
        {12, 12, 14, 14, true},  // inside
    };
    for (const Case& c : cases) {
        WorldFixture f;
        // Slots 0 to 2 are searched although only two biots are added, so the search can run on
        // past the last biot.
        f.world.highWater = 3;
        Biot& asker = f.add();
        setBox(asker, 10, 10, 20, 20);
        Biot& other = f.add();
        setBox(other, c.left, c.top, c.right, c.bottom);
        int32_t cursor = 0;
        Biot* found = f.world.nextOverlapping(&asker, &cursor);
        EXPECT_EQ(found, c.overlaps ? &other : nullptr) << c.left << "," << c.top;
        // A hit leaves the cursor one past the slot found, so slot 1 gives 2. A miss leaves it
        // where it was, here 0, and not at the end of the range.
        EXPECT_EQ(cursor, c.overlaps ? 2 : 0);
    }
}

TEST(World, nextOverlappingVisitsEachOtherBiotOnceAndNeverItself) {
    WorldFixture f;
    f.world.highWater = 5;
    Biot* biots[5];
    for (Biot*& biot : biots) {
        biot = &f.add();
        setBox(*biot, 0, 0, 10, 10);
    }
    setBox(*biots[3], 50, 50, 60, 60); // far away
    // The same cursor is passed to every call and carries the search on. Biot 1 asks: slot 0 gives
    // cursor 1, its own slot is skipped so slot 2 gives 3, the distant biot in slot 3 is skipped
    // so slot 4 gives 5, and then nothing is left.
    int32_t cursor = 0;
    EXPECT_EQ(f.world.nextOverlapping(biots[1], &cursor), biots[0]);
    EXPECT_EQ(cursor, 1);
    EXPECT_EQ(f.world.nextOverlapping(biots[1], &cursor), biots[2]);
    EXPECT_EQ(cursor, 3);
    EXPECT_EQ(f.world.nextOverlapping(biots[1], &cursor), biots[4]);
    EXPECT_EQ(cursor, 5);
    EXPECT_EQ(f.world.nextOverlapping(biots[1], &cursor), nullptr);
    EXPECT_EQ(cursor, 5);

    // A cursor at or past highWater finds nothing and stays.
    cursor = 7;
    EXPECT_EQ(f.world.nextOverlapping(biots[1], &cursor), nullptr);
    EXPECT_EQ(cursor, 7);

    // Slots from highWater on are not looked at.
    f.world.highWater = 2;
    cursor = 0;
    // Biots 2 and 4 still overlap but now lie beyond the mark, so after slot 1 the cursor stands
    // at 2 and the search is over.
    EXPECT_EQ(f.world.nextOverlapping(biots[0], &cursor), biots[1]);
    EXPECT_EQ(f.world.nextOverlapping(biots[0], &cursor), nullptr);
}

TEST(World, newBiotIdNeverHandsOutTheFreeMark) {
    struct Case {
        uint32_t counter;
        uint32_t id;
    };
    // The counter holds the last id handed out and the next is one more, except that 0xFFFFFFFF is
    // passed over: after 0xFFFFFFFE comes 0. Zero is therefore a valid id, though a new world
    // begins with 1.
    const Case cases[] = {{0, 1}, {41, 42}, {0xFFFFFFFDu, 0xFFFFFFFEu}, {0xFFFFFFFEu, 0}};
    for (const Case& c : cases) {
        HeadlessWindow window(8, 8, fixture::ignoreMessages);
        World world(&window, nullptr);
        world.idCounter = c.counter;
        EXPECT_EQ(world.newBiotId(), c.id) << c.counter;
        EXPECT_EQ(world.idCounter, c.id);
    }
    HeadlessWindow window(8, 8, fixture::ignoreMessages);
    World world(&window, nullptr);
    // The same wrap on a single world, to show that counting goes on normally from 0 to 1.
    world.idCounter = 0xFFFFFFFEu;
    EXPECT_EQ(world.newBiotId(), 0u);
    EXPECT_EQ(world.newBiotId(), 1u);
}

TEST(World, edgeLengthIsTheHeightForLeftAndRightAndTheWidthForTopAndBottom) {
    WorldFixture f(800, 600);
    // The argument is an index into the world's sides: 0 left, 1 right, 2 top, 3 bottom.
    EXPECT_EQ(f.world.edgeLength(0), 600);
    EXPECT_EQ(f.world.edgeLength(1), 600);
    EXPECT_EQ(f.world.edgeLength(2), 800);
    EXPECT_EQ(f.world.edgeLength(3), 800);
}

} // namespace

namespace {

// A resized window: the bounds, the sides' walls and an open gate follow it, and biots left
// outside come back in; a box larger than the world keeps its left and top edges on the world's.
TEST(WorldFollowsItsWindow, BoundsSidesAndBiotsFollowAResize) {
    fixture::WorldFixture f(400, 300);
    // Each side needs its reset first: it ties the side to the world and builds the edge wall, and
    // the gate is opened on top of that.
    for (WorldSide* side : f.world.sides) {
        side->reset(&f.world);
    }
    // A gate of 100 on an edge of 400 starts at (400 - 100) / 2 = 150. After the resize the edge
    // is 200 long and the start becomes 50.
    f.world.topSide.openGate(100);
    struct Box {
        int32_t left, right, top, bottom;
    };
    // The first box ends up outside the smaller world on both axes, the second stays inside, and
    // the third is larger than the new world in both directions.
    const Box before[] = {{350, 380, 250, 280}, {10, 40, 20, 50}, {0, 390, 100, 290}};
    for (const Box& b : before) {
        Biot& biot = f.add();
        biot.left = b.left;
        biot.right = b.right;
        biot.top = b.top;
        biot.bottom = b.bottom;
        // The origin sits 15 units in from the left and top edges, so the test can tell whether it
        // moves together with the box.
        biot.originX = b.left + 15;
        biot.originY = b.top + 15;
    }
    platform::window::WindowPlacement smaller;
    // The structure carries its own size, as its Win32 counterpart does, and it is filled in
    // before the call.
    smaller.length = sizeof smaller;
    smaller.normalRight = 200;
    smaller.normalBottom = 120;
    ASSERT_TRUE(f.window.setPlacement(smaller));
    f.world.followWindow();

    EXPECT_EQ(f.world.right, 200);
    EXPECT_EQ(f.world.bottom, 120);
    EXPECT_EQ(f.world.rightSide.walls[0].x1, 200);
    EXPECT_EQ(f.world.bottomSide.walls[0].y1, 120);
    EXPECT_EQ(f.world.topSide.wallCount, 4) << "an open gate stays open";
    EXPECT_EQ(f.world.topSide.gate.right - f.world.topSide.gate.left, 100);
    EXPECT_EQ(f.world.topSide.gate.left, 50) << "centred on the shorter edge";
    // The first box is 30 by 30 and lands one unit inside the new edges: 200 - 1 - 30 = 169 and
    // 120 - 1 - 30 = 89. The second is untouched. The third keeps its size of 390 by 190 and is
    // moved up from 100 to 0, still reaching past the right and bottom edges.
    const Box after[] = {{169, 199, 89, 119}, {10, 40, 20, 50}, {0, 390, 0, 190}};
    for (int i = 0; i < 3; ++i) {
        const Biot& biot = *f.world.slots[i];
        EXPECT_EQ(biot.left, after[i].left) << i;
        EXPECT_EQ(biot.right, after[i].right) << i;
        EXPECT_EQ(biot.top, after[i].top) << i;
        EXPECT_EQ(biot.bottom, after[i].bottom) << i;
    }
    // The origin keeps its distance of 15 from the left edge, so the biot was shifted as a whole
    // and not just its box.
    EXPECT_EQ(f.world.slots[0]->originX, 169 + 15);
}

} // namespace

} // namespace quorvane
