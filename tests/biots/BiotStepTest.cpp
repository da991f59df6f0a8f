/*
 * Tests what one call of Biot::step does to a biot: motion, turning, motor pushes, ageing,
 * withering, regrowth, growth, energy and the contact flash. The usual subject is a small biot
 * with a single green segment; a test sets some of its fields directly, calls step and compares
 * what changed. Step returns 1 while the biot goes on and 0 when it has come to its end. Several
 * effects depend on the age, so those tests choose a starting age or count steps. Tests that loop
 * over cases discard the biot before the next one is made.
 */
#include "biots/Biot.h"
#include "tests/biots/LivingBiotFixture.h"
#include "world/World.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace quorvane {

namespace living {
namespace {

using enum ColourNumber;

class BiotStepTest : public LivingWorld {
protected:
    // One green segment (3, 4) at full size: length 5, a box of 4 x 5 pixels.
    Biot& plain(int32_t x = 200, int32_t y = 150) { return grown(oneArmGenome(3, 4, green), x, y); }
};

TEST_F(BiotStepTest, MovesByTheChangeOfTheTruncatedPosition) {
    struct Case {
        float pos, vel;
        int32_t moved;
    };
    // The pixel move is the truncated new position minus the truncated old one. 10.8 + 0.4 goes
    // from 10 to 11 and moves 1. Truncation is toward zero, so -0.3 to 0.2 and 0.7 to -0.3 both
    // stay at 0, where rounding down would have moved the biot by a pixel.
    const Case cases[] = {
        {10.8f, 0.4f, 1}, {10.2f, 0.4f, 0}, {-0.3f, 0.5f, 0}, {0.7f, -1.0f, 0}, {5.0f, -1.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos << " + " << c.vel);
        Biot& b = plain();
        b.posX = c.pos;
        b.velX = c.vel;
        b.posY = c.pos;
        b.velY = c.vel;
        ASSERT_EQ(b.step(), 1);
        EXPECT_EQ(b.originX, 200 + c.moved);
        EXPECT_EQ(b.left, 200 + c.moved);
        EXPECT_EQ(b.originY, 150 + c.moved);
        EXPECT_EQ(b.top, 150 + c.moved);
        EXPECT_EQ(b.posX, c.pos + c.vel);
        discard(b);
    }
}

TEST_F(BiotStepTest, RebuildsOnlyWhenTheTurnPassesAMultipleOfFourDegrees) {
    struct Case {
        float rotation, spin, after;
        bool rebuilt;
    };
    // What counts is whether the number of whole four-degree steps changes: 3.8 to 4.3 goes from 0
    // to 1, and 100 to 99.5 from 25 to 24, but 101 to 103.5 stays at 25. A turn past 360 either
    // way wraps, so 359.5 + 1 becomes 0.5.
    const Case cases[] = {
        {3.0f, 0.5f, 3.5f, false},     {3.8f, 0.5f, 4.3f, true},     {359.5f, 1.0f, 0.5f, true},
        {-359.5f, -1.0f, -0.5f, true}, {100.0f, -0.5f, 99.5f, true}, {101.0f, 2.5f, 103.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rotation << " + " << c.spin);
        Biot& b = plain();
        b.rotation = c.rotation;
        b.spin = c.spin;
        b.mass = -1.0f; // a rebuild sets the mass again from the colour lengths
        ASSERT_EQ(b.step(), 1);
        EXPECT_FLOAT_EQ(b.rotation, c.after);
        EXPECT_EQ(b.mass != -1.0f, c.rebuilt);
        discard(b);
    }
}

// One step at friction 0.005 leaves 3 x (1 - 0.005) = 2.985. With friction then set to 0, the next
// step must keep that speed, which it would not if the old factor had been stored in the biot.
TEST_F(BiotStepTest, FrictionIsReadAfreshEachStep) {
    Biot& b = plain();
    b.velX = 3.0f;
    b.velY = -3.0f;
    b.spin = 0.0f;
    world.friction = 0.005f;
    ASSERT_EQ(b.step(), 1);
    EXPECT_FLOAT_EQ(b.velX, 2.985f);
    EXPECT_FLOAT_EQ(b.velY, -2.985f);
    world.friction = 0.0f;
    ASSERT_EQ(b.step(), 1);
    EXPECT_FLOAT_EQ(b.velX, 2.985f);
}

TEST_F(BiotStepTest, MotorsPushOneAtATimeAfterTheirDelay) {
    struct Case {
        uint8_t delay;
        bool damaged;
        uint32_t firstX, firstY; // steps at which each motor pushes; 0: not in 8 steps
    };
    // A motor pushes delay + 1 steps after its turn begins, and the turns follow one another, so a
    // delay of 2 gives steps 3 and 6.
    const Case cases[] = {
        {0, false, 1, 2},
        {2, false, 3, 6},
        {0, true, 0, 0}, // a motor segment not whole does not push, but its turn passes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "delay " << int(c.delay) << " damaged " << c.damaged);
        Biot& b = plain();
        b.motorCount = 2;
        b.motors[0] = Motor{c.delay, 0, 1, 0.5, 0.0, 0.0};
        b.motors[1] = Motor{c.delay, 0, 1, 0.0, 0.5, 0.0};
        if (c.damaged) {
            // One short of the full length 5 is enough to keep the motor from pushing.
            b.segLength[0] = 4;
        }
        uint32_t firstX = 0;
        uint32_t firstY = 0;
        for (uint32_t n = 1; n <= 8; ++n) {
            ASSERT_EQ(b.step(), 1);
            // The velocity stays non-zero after a push, so just the first step that shows it is
            // kept.
            if (firstX == 0 && b.velX != 0) {
                firstX = n;
            }
            if (firstY == 0 && b.velY != 0) {
                firstY = n;
            }
        }
        EXPECT_EQ(firstX, c.firstX);
        EXPECT_EQ(firstY, c.firstY);
        discard(b);
    }
}

// The limit applies to the old value plus the push: 2.5 + 1 = 3.5 is cut to 3, and a spin of 10 +
// 5 = 15 to 12.
TEST_F(BiotStepTest, APushIsLimitedToTheVelocityAndSpinLimits) {
    Biot& b = plain();
    b.motorCount = 1;
    b.motors[0] = Motor{0, 0, 1, 1.0, -1.0, 5.0};
    b.velX = 2.5f;
    b.velY = -2.5f;
    b.spin = 10.0f;
    ASSERT_EQ(b.step(), 1);
    EXPECT_EQ(b.velX, 3.0f);
    EXPECT_EQ(b.velY, -3.0f);
    EXPECT_EQ(b.spin, 12.0f);
}

TEST_F(BiotStepTest, BeatAdvancesEveryStepWithoutMotors) {
    Biot& b = plain();
    ASSERT_EQ(b.motorCount, 0);
    // beat is a single bit that moves up one place a step and comes back to 1 after 128.
    const int expected[] = {2, 4, 8, 16, 32, 64, 128, 1, 2};
    for (int beat : expected) {
        ASSERT_EQ(b.step(), 1);
        EXPECT_EQ(b.beat, beat);
        EXPECT_EQ(b.motorCursor, 0);
    }
}

// The age is compared with the life span just at ages 15 past a multiple of 16. After 9000 the
// first of these is 562 x 16 + 15 = 9007, so the ages up to 9006 pass without effect. A life span
// of 0 means no limit.
TEST_F(BiotStepTest, StartsDyingAtTheFirstSixteenthStepPastTheLifeSpan) {
    for (uint32_t lifeSpan : {9000u, 0u}) {
        SCOPED_TRACE(lifeSpan);
        world.lifeSpan = lifeSpan;
        Biot& b = plain();
        b.age = 8990;
        while (b.age < 9006) {
            ASSERT_EQ(b.step(), 1);
        }
        EXPECT_EQ(b.dying, 0);
        ASSERT_EQ(b.step(), 1);
        EXPECT_EQ(b.age, 9007u);
        EXPECT_EQ(b.dying, lifeSpan != 0 ? 1 : 0);
        discard(b);
    }
}

// The count goes 4, 2, 0. The step that reaches 0 returns 0 and gives the cue, while the one
// before it stays silent.
TEST_F(BiotStepTest, WitheringLosesTwoSlotsAStepAndEndsWithSlurp) {
    Biot& b = plain();
    b.dying = 1;
    b.segShown = 4;
    b.segTarget = 4;
    ASSERT_EQ(b.step(), 1);
    EXPECT_EQ(b.segShown, 2);
    EXPECT_TRUE(cues().empty());
    EXPECT_EQ(b.step(), 0);
    EXPECT_EQ(cues(), std::vector<std::string>{"slurp"});
}

// A damaged record can leave a count that is not a whole number of rings short of the target;
// unfolding stops at the last slot instead of running past the segment tables.
TEST_F(BiotStepTest, UnfoldingNeverPassesTheLastSegmentSlot) {
    Biot& b = plain();
    b.segTarget = biot::segmentSlots;
    b.segShown = biot::segmentSlots - 5;
    // The number of steps is bounded, so a count that never reaches the target fails the check
    // below instead of looping for ever.
    for (int n = 0; n < 8 && b.segShown < b.segTarget; ++n) {
        ASSERT_EQ(b.step(), 1);
    }
    EXPECT_EQ(b.segShown, biot::segmentSlots);
    discard(b);
}

TEST_F(BiotStepTest, RegrowsOnlyAtAgesMatchingTheRegenerationMask) {
    struct Case {
        int32_t regenerationTime;
        std::vector<uint32_t> ages;
    };
    // One unit of length returns at ages where the bits of the mask are all set: for 7 that is 7,
    // 15 and 23. A mask of 0 asks for no bits, so regrowth happens at every step. The damage takes
    // 3 units, hence three ages per case.
    const Case cases[] = {{7, {7, 15, 23}}, {0, {1, 2, 3}}, {3, {3, 7, 11}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.regenerationTime);
        world.regenerationTime = c.regenerationTime;
        Biot& b = plain();
        ASSERT_EQ(b.damage(0, 3), 0); // 2 of 5 left
        std::vector<uint32_t> ages;
        for (int n = 0; n < 24; ++n) {
            const int16_t before = b.segLength[0];
            ASSERT_EQ(b.step(), 1);
            if (b.segLength[0] != before) {
                ages.push_back(b.age);
            }
        }
        EXPECT_EQ(ages, c.ages);
        EXPECT_EQ(b.segLength[0], 5);
        EXPECT_EQ(b.bodyLength, 5);
        EXPECT_EQ(b.lightGain, 20);
        discard(b);
    }
}

TEST_F(BiotStepTest, SeveredSegmentRegrowsFromMinusItsLengthAtFullCost) {
    // A green segment of 5, a blue one of 6 beyond it and a green one of 5 beyond that; at
    // light 1 the balance of the body without the two outer segments is 0, so the energy
    // changes only by the cost of regrowth.
    world.light[colourNumber(green)] = 1;
    world.regenerationTime = 0;
    world.regenerationCost = 200;
    Genome g = oneArmGenome(3, 4, green);
    // Gene segments lie eight slots apart, so segments 1 and 2 begin at slots 8 and 16, which are
    // the indices used below.
    g.segments[1] = g.segments[0];
    g.segments[1].dx = 0;
    g.segments[1].dy = 6;
    for (uint8_t& colour : g.segments[1].colors) {
        colour = colourNumber(blue);
    }
    g.segments[2] = g.segments[0];
    Biot& b = grown(g, 200, 100);
    ASSERT_EQ(b.segFullLength[8], 6);
    // Removing the whole length severs the segment. It and the one beyond it go to minus their
    // full lengths and drop out of bodyLength.
    ASSERT_EQ(b.damage(8, 6), 1);
    ASSERT_EQ(b.segLength[8], -6);
    ASSERT_EQ(b.segLength[16], -5);
    ASSERT_EQ(b.bodyLength, 5);
    const int32_t start = b.energy;
    // Climbing from -6 to 0 costs 200 a step although nothing is visible yet, so the body length
    // stays at 5.
    for (int n = 1; n <= 6; ++n) {
        ASSERT_EQ(b.step(), 1);
        EXPECT_EQ(b.segLength[8], -6 + n);
        EXPECT_EQ(b.energy, start - 200 * n);
        EXPECT_EQ(b.bodyLength, 5);
        EXPECT_EQ(b.segLength[16], -5); // the rest of the arm waits
    }
    // Set by hand so that the -2 checked below must come from this very step.
    b.flash = -1;
    ASSERT_EQ(b.step(), 1);
    EXPECT_EQ(b.segLength[8], 1);
    // Once it is back, the next segment out starts to regrow in the same pass.
    EXPECT_EQ(b.segLength[16], -4);
    // Seven steps have paid for eight units: seven for the blue segment and one for the green
    // segment beyond it.
    EXPECT_EQ(b.energy, start - 200 * 8);
    EXPECT_EQ(b.bodyLength, 6);
    EXPECT_EQ(b.colorLength[colourNumber(blue)], 1);
    EXPECT_EQ(b.flash, -2); // the segment has just reappeared
}

TEST_F(BiotStepTest, DeathPlaysDeathOrOldByTheLightLoss) {
    struct Case {
        int32_t energyAfter, lightLoss;
        const char* cue;
    };
    // An energy of 0 already ends the biot. The cue is "old" when the energy would be at least 0
    // without the light loss: -1 with a loss of -1 comes to 0, but -5 with a loss of -3 comes to
    // -2 and gives "death".
    const Case cases[] = {{0, 0, "old"}, {-1, 0, "death"}, {-1, -1, "old"}, {-5, -3, "death"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.energyAfter << " " << c.lightLoss);
        clearCues();
        Biot& b = plain();
        b.lightLoss = c.lightLoss;
        // The step adds light gain less body length, 20 - 5 = 15 for this biot, so the start value
        // is chosen to land on energyAfter: for 0 it is -15.
        b.energy = c.energyAfter - (b.lightGain - b.bodyLength);
        EXPECT_EQ(b.step(), 0);
        EXPECT_EQ(cues(), std::vector<std::string>{c.cue});
        discard(b);
    }
}

TEST_F(BiotStepTest, CrowdingReversesTheEnergyBalance) {
    for (int32_t crowding : {0, 1}) {
        SCOPED_TRACE(crowding);
        world.crowding = crowding;
        Biot& b = plain();
        b.lightGain = 800;
        b.bodyLength = 200;
        b.energy = 100000;
        ASSERT_EQ(b.step(), 1);
        // The balance is 800 - 200 = 600, added normally and taken away under crowding.
        EXPECT_EQ(b.energy, crowding > 0 ? 99400 : 100600);
        discard(b);
    }
}

TEST_F(BiotStepTest, EnergyStopsAtTheTopOfItsRange) {
    Biot& b = plain();
    // The plain sum would pass the maximum by 10, and signed overflow is undefined, so step has to
    // limit it before storing.
    b.energy = std::numeric_limits<int32_t>::max() - 5; // and the balance is +15
    ASSERT_EQ(b.step(), 1);
    EXPECT_EQ(b.energy, std::numeric_limits<int32_t>::max());
}

TEST_F(BiotStepTest, ContactFlashShowsForTwoSteps) {
    Biot& b = plain();
    // The first image is rendered for flash -2, then once more for -1: both are the segments'
    // own colours, but only equal pens count as drawn.
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(b.step(), 1);
    }
    ASSERT_EQ(b.drawnPen, -1);
    ASSERT_EQ(b.flash, -1);
    // The first step draws yellow and keeps the flash, the second still shows yellow but sets the
    // flash back to -1, and the third returns to the segments' own colours.
    b.flash = colourNumber(yellow);
    ASSERT_EQ(b.step(), 1);
    EXPECT_EQ(b.drawnPen, colourNumber(yellow));
    EXPECT_EQ(b.flash, colourNumber(yellow));
    ASSERT_EQ(b.step(), 1);
    EXPECT_EQ(b.drawnPen, colourNumber(yellow));
    EXPECT_EQ(b.flash, -1);
    ASSERT_EQ(b.step(), 1);
    EXPECT_EQ(b.drawnPen, -1);
}

TEST_F(BiotStepTest, GrowthHealsTheBodyAtTheNextStage) {
    Biot& b = grown(oneArmGenome(3, 4, green, 3), 200, 150);
    // A lower stage number means a larger body, so the biot is set back to 4 and has to grow to 3.
    // Its only arm is cut to one unit to show that growth restores it whole.
    b.stage = 4;
    b.bodyLength = b.buildShape(4);
    for (int16_t& length : b.segLength) {
        length = 0;
    }
    b.segLength[0] = 1;
    b.growEnergy = 0;
    // The step takes the age to 15, the same point in the sixteen-step rhythm at which the life
    // span is checked.
    b.age = 14;
    ASSERT_EQ(b.step(), 1);
    EXPECT_EQ(b.stage, 3);
    EXPECT_EQ(b.growEnergy, 2 * b.fullCapacity);
    EXPECT_EQ(b.segLength[0], b.segFullLength[0]);
    EXPECT_EQ(b.bodyLength, b.segFullLength[0]);
    EXPECT_EQ(b.capacity, world.energyPerSegment * b.bodyLength);
    EXPECT_EQ(b.drawnLeft, b.left);
}

// The box is 4 pixels wide and starts with its left side at 2. A right side of 1 puts the left at
// -2, a move of 4 pixels, while the height stays the same. Both velocity components change sign,
// not just the one across the edge.
TEST_F(BiotStepTest, TurnBackReturnsAcrossTheEdgeAndReverses) {
    Biot& b = plain(2, 150);
    b.velX = 2.5f;
    b.velY = -3.0f;
    world.leftSide.openGate(world.bottom - world.top); // the biot left through an open gate
    b.turnBack(0);
    EXPECT_EQ(b.right, 1);
    EXPECT_EQ(b.top, 150);
    EXPECT_EQ(b.velX, -2.5f);
    EXPECT_EQ(b.velY, 3.0f);
}

} // namespace
} // namespace living

} // namespace quorvane
