/*
 * Checks what happens when segments of two biots touch: bites and lost length, kin that hold back,
 * mating through white segments, the spread of colour states, and the list of segment boxes. Most
 * tests lay a horizontal body across a vertical one, set the fields a rule reads, call touch and
 * compare both bodies with sums worked out by hand. The last part writes the same rules as a plain
 * pairwise function and runs it against the quick touch on twin sets of random bodies. Since touch
 * changes both partners, loops that build bodies discard them before the next case, and the two
 * ways of touching work on separate pairs.
 */
#include "biots/Biot.h"
#include "biots/Energy.h"
#include "tests/biots/LivingBiotFixture.h"
#include "world/World.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace quorvane {

namespace living {
namespace {

using enum ColourNumber;

// The two bodies cross at (103, 100) by default, so a test sets just the lengths, colours,
// energies or genes it is about. Arms run through the slots in steps of eight: 0, 8 and 16 follow
// each other on one arm, which is why damage at slot 0 can carry off slot 8.
class BiotContactsTest : public LivingWorld {
protected:
    // A: one horizontal segment from its origin (100, 100) to (105, 100).
    Biot& horizontal(ColourNumber colour, int32_t length = 5) {
        // The length is also the end point's x, so it must be at least 3 for the segment to reach
        // a partner at x 103.
        return handMade(100, 100, {{0, 0, 0, length, 0, colour, length}});
    }
    // B: a vertical segment crossing A's at (103, 100) from (103, 98) down to (103, 101), and
    // two more slots of the same arm beyond it: 4 more units down, then an absent one.
    Biot& crossing(ColourNumber colour, int32_t length = 3, int32_t beyond = 4) {
        // The two parameters set the recorded lengths while the end points stay fixed. With beyond
        // 0 the second slot has no length, and the body is as long as its crossing segment.
        return handMade(103, 98,
                        {{0, 0, 0, 0, 3, colour, length},
                         {8, 0, 3, 0, 7, colour, beyond},
                         {16, 0, 7, 0, 9, colour, 0, 0}});
    }

    // Returns the count from touch, to which a pair that severs a segment adds nothing. The point
    // is put back to -1 first, so that one left by an earlier call cannot pass for a new contact.
    int32_t touch(Biot& a, Biot& b) {
        px = py = -1;
        return a.touch(b, 0, 0, px, py);
    }

    int32_t px = -1;
    int32_t py = -1;
};

// A's gain counts the 3 units touched and the 4 beyond them, while B's loss counts the touched 3
// alone: 3 x 4 x 7000 / 70 = 1200.
TEST_F(BiotContactsTest, RedBitesGreenByLengthEnergyDensityAndThrust) {
    struct Case {
        int32_t thrustA, thrustB, gainA, lossB;
    };
    // Thrust 3 against 1 is a share of 3/4, plus one half 1.25: 2100 becomes 2625 and 1200 becomes
    // 1500. Thrust 0 against 4 leaves the factor 0.5, so 1050 and 600. With no thrust on either
    // side the amounts stay unscaled.
    const Case cases[] = {
        {0, 0, 2100, -1200}, // g = 4 x 7 x 7000 / 70 = 2800, three quarters reach A
        // Both sides scale by the winner's share of the thrust plus one half.
        {3, 1, 2625, -1500},
        {0, 4, 1050, -600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.thrustA << " " << c.thrustB);
        Biot& a = horizontal(red);
        Biot& b = crossing(green);
        a.thrust = c.thrustA;
        b.thrust = c.thrustB;
        b.energy = 7000;
        // Set by hand to give 100 energy per unit of length. It no longer equals the sum of B's
        // segments, but the 7 units severed are still subtracted from it: 70 - 7 = 63.
        b.bodyLength = 70;
        const int32_t energyA = a.energy;
        // The fight severs B's segment together with the one beyond it: no usable contact.
        EXPECT_EQ(touch(a, b), 0);
        EXPECT_EQ(px, 103);
        EXPECT_EQ(py, 100);
        EXPECT_EQ(a.energy, energyA + c.gainA);
        EXPECT_EQ(b.energy, 7000 + c.lossB);
        EXPECT_EQ(a.segLength[0], 5);
        // A severed segment keeps its length with the sign turned, so a test for a length above 0
        // passes it over. Slot 16 had no length to lose and stays 0.
        EXPECT_EQ(b.segLength[0], -3);
        EXPECT_EQ(b.segLength[8], -4);
        EXPECT_EQ(b.segLength[16], 0);
        EXPECT_EQ(b.bodyLength, 63);
        // Both tallies fall together with the green length taken, here to 0 because no green is
        // left.
        EXPECT_EQ(b.lightGain, 0);
        EXPECT_EQ(b.colorLength[colourNumber(green)], 0);
        EXPECT_EQ(b.regrowPending, 1);
        EXPECT_EQ(a.flash, world.contactFlash[colourNumber(red)]);
        EXPECT_EQ(b.flash, world.contactFlash[colourNumber(green)]);
        discard(a);
        discard(b);
    }
}

TEST_F(BiotContactsTest, ABiteThatSeversNothingCountsAsContact) {
    Biot& a = horizontal(red);
    Biot& b = crossing(green, 3);
    // The end points stay where they were, so A still crosses B at x 103: where segments meet
    // depends on their end points, how much is bitten on segLength.
    a.segLength[0] = 2; // takes 2 of B's 3: nothing beyond is taken and nothing is severed
    a.bodyLength = 2;
    b.energy = 7000;
    b.bodyLength = 70;
    EXPECT_EQ(touch(a, b), 1);
    EXPECT_EQ(b.segLength[0], 1);
    EXPECT_EQ(b.segLength[8], 4);
    EXPECT_EQ(b.energy, 7000 - 800); // 2 x -4 x 7000 / 70
    EXPECT_EQ(a.energy, 1000 + 600); // 3/4 of 4 x 2 x 100
}

// Long-lived biots of an immortal world reach the top of the energy range; what a bite brings
// then keeps the biter there instead of wrapping round to a large negative value.
TEST_F(BiotContactsTest, ABiteAtTheTopOfTheEnergyRangeStaysThere) {
    Biot& a = horizontal(red);
    Biot& b = crossing(green);
    a.energy = std::numeric_limits<int32_t>::max() - 1000;
    // By the same formula the bite is worth 4 x 7 x 2000000000 / 70 = 800000000, and three
    // quarters of that is far more than the 1000 units of room A has left.
    b.energy = 2000000000;
    b.bodyLength = 70;
    EXPECT_EQ(touch(a, b), 0);
    EXPECT_EQ(a.energy, std::numeric_limits<int32_t>::max());
    EXPECT_LT(b.energy, 2000000000);
}

TEST_F(BiotContactsTest, BlueDefendsWithLengthButNotEnergy) {
    struct Case {
        int32_t bodyB, energyB;
    };
    // A body of 30 loses 3 units and keeps its 3000 energy.
    const Case cases[] = {{30, 3000}, {3, 0}}; // the whole body going takes all the energy
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bodyB);
        Biot& a = horizontal(red);
        Biot& b = crossing(blue, 3, 0);
        a.energy = 5000;
        a.bodyLength = 50;
        b.energy = 3000;
        b.bodyLength = c.bodyB;
        EXPECT_EQ(touch(a, b), 0);
        EXPECT_EQ(b.energy, c.energyB);
        EXPECT_EQ(b.segLength[0], -3);
        EXPECT_EQ(a.energy, 5000 - 300); // 3 x -1 x 5000 / 50
        // A pays as well: it loses 3 of its 5 units, the length of B's segment. That shortens A's
        // segment without severing it, so the 0 returned comes from B's severing alone.
        EXPECT_EQ(a.segLength[0], 2);
        EXPECT_EQ(a.bodyLength, 47);
        discard(a);
        discard(b);
    }
}

TEST_F(BiotContactsTest, TakingTheLastLengthTakesAllTheEnergy) {
    Biot& a = horizontal(red);
    Biot& b = crossing(green, 3, 0);
    b.energy = 7000;
    // The case needs a body no longer than the bitten segment.
    ASSERT_EQ(b.bodyLength, 3);
    touch(a, b);
    // The formula alone would give 4 x 3 x 7000 / 3 = 28000; the bite is held to the 7000 that B
    // has, and three quarters of it reach A.
    EXPECT_EQ(a.energy, 1000 + 5250);
    EXPECT_LE(b.energy, 0);
    EXPECT_EQ(b.bodyLength, 0);
}

TEST_F(BiotContactsTest, KinFightOnlyWhenTheirGenesSaySo) {
    struct Case {
        bool siblings, parentAndChild;
        uint8_t siblingFightA, familyFightB;
        bool fight;
    };
    // One body's gene is enough to allow a fight, but each kind of kinship needs its own
    // permission: in the last row the sibling gene lifts one bar and the unset family genes keep
    // the other.
    const Case cases[] = {
        {false, false, 0, 0, true}, {true, false, 0, 0, false}, {true, false, 1, 0, true},
        {false, true, 0, 0, false}, {false, true, 0, 1, true},  {true, true, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.siblings << c.parentAndChild << int(c.siblingFightA)
                                        << int(c.familyFightB));
        Biot& a = horizontal(red);
        Biot& b = crossing(green);
        if (c.parentAndChild) {
            a.parentId = b.id;
        }
        // Must follow the parent link. With both flags set, a.parentId is already b.id and B takes
        // the same value, so both ties hold at once; in the other order the later change of
        // a.parentId would end the sibling tie.
        if (c.siblings) {
            b.parentId = a.parentId;
        }
        a.ownGenome.body.siblingFight = c.siblingFightA;
        b.ownGenome.body.familyFight = c.familyFightB;
        const int32_t energyB = b.energy;
        const int32_t n = touch(a, b);
        EXPECT_EQ(b.energy != energyB, c.fight);
        // The fight severs B's segment and so counts 0; kin that hold back still touch, which
        // counts 1.
        EXPECT_EQ(n, c.fight ? 0 : 1);
        discard(a);
        discard(b);
    }
}

TEST_F(BiotContactsTest, WhiteMatesAGrownBiotOfACloseSpecies) {
    struct Case {
        uint8_t speciesA, speciesB;
        bool grownB, mates;
    };
    // Species are compared by their low four bits, as on a ring: 15 and 0 are neighbours, 14 and 0
    // are not, and 0x17 and 0x08 become 7 and 8. A gap of 2, as between 3 and 5, is too wide.
    const Case cases[] = {
        {15, 0, true, true}, {14, 0, true, false},     {3, 5, true, false},
        {4, 5, true, true},  {0x17, 0x08, true, true}, {4, 4, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.speciesA) << " " << int(c.speciesB));
        Biot& a = horizontal(white);
        Biot& b = crossing(green);
        a.ownGenome.body.species = c.speciesA;
        // A mark by which A's genome is recognised when it arrives as B's mateGenome.
        a.ownGenome.body.heading = 123;
        b.ownGenome.body.species = c.speciesB;
        // Grown means that stage equals sizeClass exactly; one above it already prevents the
        // mating.
        b.stage = c.grownB ? b.ownGenome.body.sizeClass : b.ownGenome.body.sizeClass + 1;
        const int32_t energyA = a.energy;
        EXPECT_EQ(touch(a, b), 1);
        // The field takes the mate's number of shown segments, not a plain yes or no.
        EXPECT_EQ(b.mated, c.mates ? a.segShown : 0);
        EXPECT_EQ(b.mateGenome.body.heading, c.mates ? 123 : 0);
        EXPECT_EQ(b.flash, c.mates ? colourNumber(white) : -2);
        EXPECT_EQ(a.energy, energyA); // white and green do not fight
        EXPECT_EQ(a.mated, 0);
        discard(a);
        discard(b);
    }
}

// The gap of 2 between species 3 and 5 would bar a mating through A's white segment. When the
// white segment is B's, touch asks just that A is grown.
TEST_F(BiotContactsTest, MatingByTheTouchedWhiteSegmentTestsNoSpecies) {
    Biot& a = horizontal(green);
    Biot& b = crossing(white);
    a.ownGenome.body.species = 3;
    b.ownGenome.body.species = 5;
    b.ownGenome.body.heading = 77;
    EXPECT_EQ(touch(a, b), 1);
    EXPECT_EQ(a.mated, b.segShown);
    EXPECT_EQ(a.mateGenome.body.heading, 77);
    EXPECT_EQ(a.flash, colourNumber(white));
    EXPECT_EQ(b.mated, 0);
}

TEST_F(BiotContactsTest, TwoGreensDoNotFight) {
    Biot& a = horizontal(green);
    Biot& b = crossing(green);
    const int32_t energyA = a.energy;
    const int32_t energyB = b.energy;
    // Meeting lines are enough for a contact to count, even when nothing is exchanged.
    EXPECT_EQ(touch(a, b), 1);
    EXPECT_EQ(a.energy, energyA);
    EXPECT_EQ(b.energy, energyB);
    EXPECT_EQ(b.segLength[0], 3);
    EXPECT_EQ(a.flash, -2);
}

TEST_F(BiotContactsTest, DisplacementMovesOnlyTheSegmentTest) {
    // A's diagonal passes x 103 at y 102, just below B's segment (98..101); the rectangles
    // overlap, and one unit up the lines meet.
    Biot& a = handMade(103, 102, {{0, 0, 0, 5, -5, green, 5}});
    Biot& b = handMade(103, 98, {{0, 0, 0, 0, 3, green, 3}});
    EXPECT_EQ(a.touch(b, 0, 0, px, py), 0);
    // Displaced by -1, A's line runs from (103, 101) to (108, 96) and meets B's lower end. The
    // point comes back in displaced coordinates.
    EXPECT_EQ(a.touch(b, 0, -1, px, py), 1);
    EXPECT_EQ(px, 103);
    EXPECT_EQ(py, 101);
}

TEST_F(BiotContactsTest, ColourChangeSpreadsAsFarAsGenesAndSettingsAllow) {
    struct Case {
        uint8_t colorChange;
        int32_t oneColor, twoColor, threeColor;
        int32_t first, last; // the slots changed; first > last: none
    };
    // The low two bits choose the reach: 0 nothing, 1 the touched slot, 2 its group of eight, 3
    // the whole body. Each reach also needs its own world setting, so the second row changes
    // nothing although the two other settings are on.
    const Case cases[] = {
        {0, 1, 1, 1, 1, 0},  {1, 0, 1, 1, 1, 0},  {1, 1, 0, 0, 10, 10},
        {2, 1, 0, 1, 1, 0},  {2, 0, 1, 0, 8, 15}, {3, 1, 1, 0, 1, 0},
        {3, 0, 0, 1, 0, 79}, {6, 0, 1, 0, 8, 15}, // only bits 0-1 count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.colorChange) << c.oneColor << c.twoColor << c.threeColor);
        world.oneColor = c.oneColor;
        world.twoColor = c.twoColor;
        world.threeColor = c.threeColor;
        Biot& a = horizontal(green);
        a.ownGenome.body.colorChange = c.colorChange;
        for (uint8_t& state : a.colorState) {
            state = 1;
        }
        // Slot 10 lies in the group 8 to 15, and the 0 passed differs from the 1 just written, so
        // changed slots stand out.
        a.spreadColorState(10, 0);
        for (int32_t h = 0; h < biot::segmentSlots; ++h) {
            EXPECT_EQ(a.colorState[h], h >= c.first && h <= c.last ? 0 : 1) << "slot " << h;
        }
        discard(a);
    }
}

TEST_F(BiotContactsTest, SeveringTakesTheArmOnlyUpToTheTarget) {
    Biot& b = handMade(
        100, 100,
        {{1, 0, 0, 0, 3, green, 3}, {9, 0, 3, 0, 5, green, 2}, {17, 0, 5, 0, 9, green, 4}});
    b.segTarget = 17;
    // From slot 1 the arm goes on to 9 and then 17, where the target stops the severing. The 5
    // units asked for exceed the 3 there, and the surplus is taken from nowhere else: the body
    // falls from 9 by 3 + 2 to 4.
    EXPECT_EQ(b.damage(1, 5), 1);
    EXPECT_EQ(b.segLength[1], -3);
    EXPECT_EQ(b.segLength[9], -2);
    EXPECT_EQ(b.segLength[17], 4);
    EXPECT_EQ(b.bodyLength, 4);
    EXPECT_EQ(b.lightGain, 16);
    EXPECT_EQ(b.damage(17, 1), 0);
    EXPECT_EQ(b.segLength[17], 3);
}

// Segment boxes are measured eight slots at a time and one by one after the whole positions;
// both ways list, in slot order, every shown slot that is grown or has a positive length, with
// its corners, for any number of shown segments, points on both sides of each other and at the
// far ends of 16 bits; past the list, up to a whole eight, the boxes meet nothing.
TEST_F(BiotContactsTest, SegmentBoxesListTheCornersOfEverySegmentThatCanTouch) {
    Biot& b = horizontal(green);
    uint32_t state = 12345;
    // A small generator of its own, so the positions are the same in each run. For a spread of 300
    // the remainder is 0 to 600, which gives -300 to 300.
    const auto next = [&state](int32_t spread) {
        state = state * 1103515245u + 12345u;
        return int16_t(int32_t((state >> 8) % uint32_t(2 * spread + 1)) - spread);
    };
    for (int32_t h = 0; h < biot::segmentSlots; ++h) {
        b.segStart[h] = {next(300), next(300)};
        b.segEnd[h] = {next(300), next(300)};
        // Grown and whole, grown and severed, or not grown with no length or with some.
        b.segFullLength[h] = int16_t(h % 5 == 3 ? 0 : 4);
        // Slot 2 is severed but has a full length, so it is listed; slot 3 has no full length but
        // a length of 1 and is listed too; slot 8 has neither and is left out.
        b.segLength[h] = int16_t(h % 7 == 2 ? -4 : h % 5 == 3 ? (h % 2) : 4);
    }
    for (int32_t h = 16; h < 24; ++h) {
        b.segFullLength[h] = b.segLength[h] = 0; // a whole position that cannot touch
    }
    constexpr int16_t lowest = std::numeric_limits<int16_t>::min();
    constexpr int16_t highest = std::numeric_limits<int16_t>::max();
    // These ends lie 65535 apart, more than a signed 16-bit difference can hold, so corners have
    // to come from comparing the coordinates.
    b.segStart[9] = {lowest, highest};
    b.segEnd[9] = {highest, lowest};
    b.segStart[77] = {highest, lowest}; // only in the one-by-one part, for 79 shown
    b.segEnd[77] = {lowest, highest};
    // The counts cover no whole position (3), whole ones alone (8, 16, 80), whole ones with a rest
    // (10, 13, 79), and a number above the slots there are (90), which is held to 80.
    for (const int32_t shown : {0, 3, 8, 10, 13, 16, 79, 80, 90}) {
        SCOPED_TRACE(shown);
        b.segShown = shown;
        Biot::SegmentBoxes boxes;
        b.measureSegments(boxes);
        ASSERT_EQ(boxes.shown, std::min(shown, biot::segmentSlots));
        int32_t k = 0;
        for (int32_t h = 0; h < boxes.shown; ++h) {
            if (b.segFullLength[h] <= 0 && b.segLength[h] <= 0) {
                continue;
            }
            ASSERT_LT(k, boxes.count) << h;
            const BodyPoint s = b.segStart[h], e = b.segEnd[h];
            ASSERT_EQ(boxes.slot[k], h);
            ASSERT_EQ(boxes.left[k], std::min(s.x, e.x)) << h;
            ASSERT_EQ(boxes.right[k], std::max(s.x, e.x)) << h;
            ASSERT_EQ(boxes.top[k], std::min(s.y, e.y)) << h;
            ASSERT_EQ(boxes.bottom[k], std::max(s.y, e.y)) << h;
            ++k;
        }
        EXPECT_EQ(boxes.count, k);
        // With a count of 3 the entries 3 to 7 are checked; with a multiple of eight there is
        // nothing to fill up.
        for (; k % 8 != 0; ++k) {
            EXPECT_GT(boxes.left[k], boxes.right[k]) << k;
            EXPECT_GT(boxes.top[k], boxes.bottom[k]) << k;
        }
    }
}

// touch as its rules read, pair by pair in slot order, for the test below to hold the quick one
// against.
int32_t touchAsWritten(Biot& a, Biot& b, int32_t dx, int32_t dy, int32_t& px, int32_t& py) {
    const Habitat& w = *a.world;
    // The displacement is left out of these rectangles; it enters below, in A's line alone.
    const auto rect = [](const Biot& x, int32_t h) {
        Rect r;
        r.left = x.originX + std::min(x.segStart[h].x, x.segEnd[h].x);
        r.right = x.originX + std::max(x.segStart[h].x, x.segEnd[h].x);
        r.top = x.originY + std::min(x.segStart[h].y, x.segEnd[h].y);
        r.bottom = x.originY + std::max(x.segStart[h].y, x.segEnd[h].y);
        return r;
    };
    // Equality counts, so rectangles that share just an edge or a corner still go on to the line
    // test.
    const auto meet = [](const Rect& p, const Rect& q) {
        return p.right >= q.left && q.right >= p.left && p.bottom >= q.top && q.bottom >= p.top;
    };
    int32_t count = 0;
    for (int32_t i = 0; i < std::min(a.segShown, biot::segmentSlots); ++i) {
        // The biot B itself serves as a rectangle here, its whole body box: a segment of A outside
        // it is compared with none of B's.
        if (a.segLength[i] <= 0 || !meet(rect(a, i), b)) {
            continue;
        }
        for (int32_t j = 0; j < std::min(b.segShown, biot::segmentSlots); ++j) {
            // Both lengths are read again for each pair, because an earlier pair may have severed
            // either segment, A's included.
            if (!(b.segLength[j] > 0 && a.segLength[i] > 0) || !meet(rect(b, j), rect(a, i))) {
                continue;
            }
            LineSegment la(a.originX + a.segStart[i].x + dx, a.originY + a.segStart[i].y + dy,
                           a.originX + a.segEnd[i].x + dx, a.originY + a.segEnd[i].y + dy);
            LineSegment lb(b.originX + b.segStart[j].x, b.originY + b.segStart[j].y,
                           b.originX + b.segEnd[j].x, b.originY + b.segEnd[j].y);
            la.deriveLine();
            lb.deriveLine();
            int32_t x = 0;
            int32_t y = 0;
            if (!la.intersect(lb, x, y)) {
                continue;
            }
            // Written for each pair that meets, so the last one's point remains, even if that pair
            // severs a segment and adds nothing to the count.
            px = x;
            py = y;
            const int32_t cA = a.segColor[i];
            const int32_t cB = b.segColor[j];
            const int32_t speciesGap =
                std::abs((a.ownGenome.body.species & 15) - (b.ownGenome.body.species & 15));
            // White against white mates neither: both conditions ask for a colour other than white
            // on the opposite side.
            if (cA == colourNumber(white) && cB != colourNumber(white) &&
                b.stage == b.ownGenome.body.sizeClass && (speciesGap <= 1 || speciesGap >= 15)) {
                b.mateGenome = a.ownGenome;
                b.mated = a.segShown;
                b.flash = cA;
            }
            if (cB == colourNumber(white) && cA != colourNumber(white) &&
                a.stage == a.ownGenome.body.sizeClass) {
                a.mateGenome = b.ownGenome;
                a.mated = b.segShown;
                a.flash = cB;
            }
            const bool siblings = a.parentId == b.parentId;
            const bool family = a.id == b.parentId || b.id == a.parentId;
            const BodyGene& ga = a.ownGenome.body;
            const BodyGene& gb = b.ownGenome.body;
            // The energies are tested for each pair, so a biot emptied by one pair fights no more
            // in the following ones.
            if (w.contactEnergy[cA][cB] != 0 && a.energy > 0 && b.energy > 0 &&
                (!siblings || ((ga.siblingFight | gb.siblingFight) & 1) != 0) &&
                (!family || ((ga.familyFight | gb.familyFight) & 1) != 0)) {
                // Both exchanges are worked out before either body changes; otherwise A's result
                // would rest on a B that has already lost energy and length.
                const Biot::Exchange eb = Biot::exchange(b, j, a, i);
                const Biot::Exchange ea = Biot::exchange(a, i, b, j);
                b.energy = addEnergy(b.energy, eb.energy);
                const int32_t cutB = b.damage(j, eb.length);
                // A fight comes after the mating and replaces the flash that mating may have set
                // for the same pair.
                b.flash = w.contactFlash[cB];
                a.energy = addEnergy(a.energy, ea.energy);
                const int32_t cutA = a.damage(i, ea.length);
                a.flash = w.contactFlash[cA];
                if (cutA != 0 || cutB != 0) {
                    // Cancels the 1 added below, once even if both segments are severed.
                    count -= 1;
                }
            }
            // Spreading affects A alone, and it follows a severing fight too.
            a.spreadColorState(i, cB);
            count += 1;
        }
    }
    return count;
}

// Random grown bodies side by side, some of their segments damaged or severed: the quick
// touch, with the bodies' kept boxes, finds the pairs the rules name in their order, with the
// same effects on both biots.
TEST_F(BiotContactsTest, TouchFindsThePairsItsRulesNameInTheirOrder) {
    // With the three settings on, whichever reach a random genome names can take effect and be
    // compared.
    world.oneColor = 1;
    world.twoColor = 1;
    world.threeColor = 1;
    RandomSource::seed(2718);
    int32_t touching = 0;
    for (int32_t round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Genome ga;
        Genome gb;
        ga.randomize();
        gb.randomize();
        const uint32_t draw = RandomSource::next();
        // Displacements run from -3 to 3, and B's origin lies at most 20 units from A's on either
        // axis, which makes contact likely but not certain.
        const int32_t dx = int32_t(draw % 7) - 3, dy = int32_t((draw >> 3) % 7) - 3;
        const int32_t bx = 200 + int32_t((draw >> 6) % 41) - 20;
        const int32_t by = 150 + int32_t((draw >> 12) % 41) - 20;
        // Two of each, one for each way of touching.
        Biot* pair[2][2];
        for (Biot** p : pair) {
            p[0] = &grown(ga, 200, 150);
            p[1] = &grown(gb, bx, by);
        }
        for (int32_t side = 0; side < 2; ++side) {
            // One draw serves both twins of a side, so they are harmed alike and any later
            // difference comes from the way of touching.
            const uint32_t harm = RandomSource::next();
            for (int32_t h = 0; h < biot::segmentSlots; h += 1 + int32_t(harm % 5)) {
                for (Biot** p : pair) {
                    Biot& body = *p[side];
                    if (body.segFullLength[h] > 0) {
                        // Severed lengths are the negated full length; the others are halved,
                        // rounding down, so a full length of 1 leaves 0. The full length is not
                        // changed, and a slot that has one belongs in the box list whatever its
                        // current length.
                        body.segLength[h] =
                            int16_t((harm >> 4) % 3 == 0 ? -body.segFullLength[h]
                                                         : body.segFullLength[h] / 2);
                    }
                }
            }
            for (Biot** p : pair) {
                // Between 8 and 80 slots are shown, in whole positions.
                p[side]->segShown = 8 * (1 + int32_t((harm >> 8) % 10));
            }
        }
        int32_t px[2] = {-1, -1}, py[2] = {-1, -1};
        Biot& a0 = *pair[0][0];
        Biot& b0 = *pair[0][1];
        const int32_t quick =
            a0.touch(b0, dx, dy, px[0], py[0], a0.segmentBoxes(), b0.segmentBoxes());
        const int32_t written = touchAsWritten(*pair[1][0], *pair[1][1], dx, dy, px[1], py[1]);
        ASSERT_EQ(quick, written);
        ASSERT_EQ(px[0], px[1]);
        ASSERT_EQ(py[0], py[1]);
        // Judged by the point, because the count can be 0 when the pairs that met severed
        // something.
        touching += px[0] >= 0 ? 1 : 0;
        for (int32_t side = 0; side < 2; ++side) {
            const Biot& q = *pair[0][side];
            const Biot& r = *pair[1][side];
            ASSERT_EQ(q.energy, r.energy) << side;
            ASSERT_EQ(q.flash, r.flash) << side;
            ASSERT_EQ(q.mated, r.mated) << side;
            ASSERT_EQ(q.bodyLength, r.bodyLength) << side;
            ASSERT_EQ(std::vector<int16_t>(q.segLength, q.segLength + biot::segmentSlots),
                      std::vector<int16_t>(r.segLength, r.segLength + biot::segmentSlots))
                << side;
            ASSERT_EQ(std::vector<uint8_t>(q.colorState, q.colorState + biot::segmentSlots),
                      std::vector<uint8_t>(r.colorState, r.colorState + biot::segmentSlots))
                << side;
        }
        for (Biot** p : pair) {
            discard(*p[0]);
            discard(*p[1]);
        }
    }
    EXPECT_GT(touching, 30); // the rounds touch often enough to say something
}

} // namespace
} // namespace living

} // namespace quorvane
