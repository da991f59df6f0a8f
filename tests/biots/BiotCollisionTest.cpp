#include "biots/Biot.h"
#include "tests/biots/LivingBiotFixture.h"
#include "world/World.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <ios>

namespace quorvane {

namespace living {
namespace {

using enum ColourNumber;

constexpr uint32_t freeRecord = 0xFFFFFFFF;

class BiotCollisionTest : public LivingWorld {
protected:
    // A moves right by one unit a step; its segment reaches B's vertical segment at (111, y).
    // offLine 0: the contact point lies on the line of the two origins; 1: one unit above it.
    void meet(int32_t offLine, float massA = 10, float massB = 10) {
        a = &handMade(100, 100 + offLine, {{0, 0, -offLine, 11, -offLine, green, 11}});
        b = &handMade(112, 100 + offLine, {{0, -1, -4, -1, 2, green, 6}});
        a->mass = massA;
        b->mass = massB;
        a->velX = 1.0f;
        a->age = 1;
        b->age = 1;
    }

    // One contact phase of A, its step's move (1, 0) already made.
    void contact() {
        StepMotion motion{1, 0, 0};
        a->contactPhase(motion);
        dx = motion.dx;
    }
    // The next step of A, starting again from where it touches B.
    void nextStep() {
        a->age += 1;
        a->moveBy(100 - a->originX, 0);
        contact();
    }

    Biot* a = nullptr;
    Biot* b = nullptr;
    int32_t dx = 0;
};

TEST_F(BiotCollisionTest, BounceAtEdgesLeavesEveryTouchedEdgeAtLeastSlowly) {
    struct Case {
        int32_t left, right, top, bottom;
        double vx, vy, outX, outY;
    };
    const Case cases[] = {
        {100, 110, 0, 10, 0.0, 0.0, 0.0, 0.1},        {100, 110, -3, 10, 0.0, 0.05, 0.0, 0.1},
        {100, 110, 0, 10, 0.0, 2.0, 0.0, 2.0},        {100, 110, 0, 10, 0.0, -1.0, 0.0, 1.0},
        {100, 110, 290, 300, 0.0, 0.0, 0.0, -0.1},    {100, 110, 290, 305, 0.0, 2.0, 0.0, -2.0},
        {0, 10, 100, 110, -1.5, 0.0, 1.5, 0.0},       {390, 400, 100, 110, 0.05, 0.0, -0.1, 0.0},
        {100, 110, 100, 110, -1.0, -1.0, -1.0, -1.0}, {-5, 405, 100, 110, 0.0, 0.0, -0.1, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " " << c.right << " " << c.top << " "
                                        << c.bottom << " " << c.vx << " " << c.vy);
        Biot& biot = handMade(0, 0, {});
        biot.left = c.left;
        biot.right = c.right;
        biot.top = c.top;
        biot.bottom = c.bottom;
        double vx = c.vx;
        double vy = c.vy;
        biot.bounceAtEdges(vx, vy);
        EXPECT_EQ(vx, c.outX);
        EXPECT_EQ(vy, c.outY);
        discard(biot);
    }
}

TEST_F(BiotCollisionTest, WallPhaseByWhereTheBodyReaches) {
    // A body moving left at one unit a step near the left edge.
    enum class Reach { Inside, CrossesWall, IntoOpenGate, OutsideWithoutWall };
    struct Case {
        Reach reach;
        float velX;
        int32_t dx;
    };
    const Case cases[] = {
        {Reach::Inside, -1.0f, -1},
        {Reach::CrossesWall, 1.0f, 1},    // the wall turns it back
        {Reach::IntoOpenGate, -1.0f, -1}, // the gate is part of where it may be
        {Reach::OutsideWithoutWall, 1.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reach));
        for (WorldSide* side : world.sides) {
            side->reset(&world);
        }
        Biot* biot = nullptr;
        switch (c.reach) {
        case Reach::Inside:
            // The segment reaches across the wall, but the box says the body is inside: no
            // segment is looked at, even with a gate open.
            world.leftSide.openGate(height);
            biot = &handMade(50, 150, {{0, -100, 0, -10, 0, green, 90}});
            biot->left = 45;
            biot->right = 55;
            break;
        case Reach::CrossesWall:
            biot = &handMade(2, 150, {{0, 0, 0, -4, 0, green, 4}});
            break;
        case Reach::IntoOpenGate:
            world.leftSide.openGate(height);
            biot = &handMade(2, 150, {{0, 0, 0, -4, 0, green, 4}});
            break;
        case Reach::OutsideWithoutWall:
            biot = &handMade(5, 150, {{0, -8, 0, -6, 0, green, 2}});
            break;
        }
        biot->posX = 2.5f;
        biot->velX = -1.0f;
        StepMotion motion{-1, 0, 0};
        biot->wallPhase(motion);
        EXPECT_EQ(biot->velX, c.velX);
        EXPECT_EQ(biot->velY, 0.0f);
        EXPECT_EQ(biot->spin, 0.0f);
        EXPECT_EQ(motion.dx, c.dx);
        discard(*biot);
    }
}

TEST_F(BiotCollisionTest, HitWallTurnsTheBodyAtAnOffCentreContact) {
    // The wall is met one unit below the origin's line while the body moves left: a turn, and
    // the rest of the speed is sent along the radius, away from the wall.
    Biot& biot = handMade(3, 150, {{0, 0, 0, 0, 0, green, 1}});
    biot.velX = -1.0f;
    biot.hitWall(0, 151);
    EXPECT_NE(biot.spin, 0.0f);
    EXPECT_GT(biot.velX, 0.0f);
    EXPECT_LT(biot.velY, 0.0f);
    // r = (3, -1): the new velocity lies along it.
    EXPECT_NEAR(biot.velX * -1.0 - biot.velY * 3.0, 0.0, 1e-6);
}

TEST_F(BiotCollisionTest, FirstContactOnTheLineOfTheOriginsKeepsBothVelocities) {
    meet(0);
    contact();
    EXPECT_EQ(a->velX, 1.0f);
    EXPECT_EQ(a->velY, 0.0f);
    EXPECT_EQ(a->spin, 0.0f);
    EXPECT_EQ(b->velX, 0.0f);
    EXPECT_EQ(b->velY, 0.0f);
    EXPECT_EQ(b->spin, 0.0f);
    // Moved back, then on again by the move made from the velocity.
    EXPECT_EQ(dx, 1);
    EXPECT_EQ(a->originX, 100);
    EXPECT_EQ(world.crowdingThisFrame, 1);
    EXPECT_EQ(a->contacts[0].otherId, b->id);
    EXPECT_EQ(a->contacts[0].touches, 0);
    EXPECT_EQ(a->contacts[0].lastTouch, 1);
    EXPECT_EQ(b->contacts[0].otherId, a->id);
    EXPECT_EQ(b->contacts[0].touches, 0);
}

TEST_F(BiotCollisionTest, OffTheLineEachSpeedGoesAlongItsRadius) {
    meet(1, 10, 30);
    contact();
    // B: u = (0.5, 0), r = (1, 1): omega = 0.5 / sqrt 2, the rest along r.
    EXPECT_NEAR(b->velX, 0.25, 1e-6);
    EXPECT_NEAR(b->velY, 0.25, 1e-6);
    EXPECT_NEAR(b->spin, 0.353553, 1e-6);
    // A: u = (-0.5, 0); its radius is taken after the move is taken back: r = (-12, 1).
    EXPECT_NEAR(a->velX, -0.496552, 1e-6);
    EXPECT_NEAR(a->velY, 0.041379, 1e-6);
    EXPECT_NEAR(a->spin, -0.041523, 1e-6);
}

// The exchanged velocities are narrowed to floats before they are split, and the split starts
// from those floats: a build that hands on the unrounded quotients instead (as GCC 12's vectoriser
// did at -O2) ends a few units in the last place away, and the world goes another way from there.
TEST_F(BiotCollisionTest, ABounceSplitsTheVelocitiesItNarrowedToFloats) {
    meet(1, 10, 13);
    contact();
    EXPECT_EQ(a->velX, -0x1.0949c4p-3f) << std::hexfloat << a->velX;
    EXPECT_EQ(a->velY, 0x1.61b7bp-7f) << std::hexfloat << a->velY;
    EXPECT_EQ(a->spin, -0x1.62f19p-7f) << std::hexfloat << a->spin;
    EXPECT_EQ(b->velX, 0x1.bd37a6p-2f) << std::hexfloat << b->velX;
    EXPECT_EQ(b->velY, 0x1.bd37a6p-2f) << std::hexfloat << b->velY;
    EXPECT_EQ(b->spin, 0x1.3ad0f4p-1f) << std::hexfloat << b->spin;
}

TEST_F(BiotCollisionTest, ARepeatedContactHoldsOnceThenNudges) {
    meet(0);
    contact();
    nextStep();
    EXPECT_EQ(a->contacts[0].touches, 1);
    EXPECT_EQ(a->originX, 99); // held where it was before the step's move
    EXPECT_EQ(a->velX, 1.0f);
    EXPECT_EQ(b->velX, 0.0f);
    for (int n = 1; n <= 2; ++n) {
        nextStep();
        EXPECT_EQ(a->contacts[0].touches, 1 + n);
        EXPECT_FLOAT_EQ(a->velX, 1.0f - 0.05f * n);
        EXPECT_FLOAT_EQ(b->velX, 0.05f * n);
        EXPECT_EQ(a->velY, 0.0f);
        EXPECT_EQ(b->velY, 0.0f);
    }
    EXPECT_EQ(world.crowdingThisFrame, 4);
}

TEST_F(BiotCollisionTest, AFullContactMemoryLeavesANewContactUnanswered) {
    for (bool fullA : {true, false}) {
        SCOPED_TRACE(fullA);
        meet(1, 10, 30);
        Biot& full = fullA ? *a : *b;
        for (int k = 0; k < biot::contactRecords; ++k) {
            full.contacts[k] = Contact{1000u + k, 3, 1};
        }
        contact();
        EXPECT_EQ(a->originX, 99); // the move is taken back and not made again
        EXPECT_EQ(a->velX, 1.0f);
        EXPECT_EQ(b->velX, 0.0f);
        EXPECT_EQ(b->velY, 0.0f);
        EXPECT_EQ(a->contacts[0].otherId, fullA ? 1000u : b->id);
        if (fullA) {
            // Not refreshed in the next step, the five records are forgotten; the step after
            // that, the contact is answered.
            nextStep();
            for (const Contact& c : a->contacts) {
                EXPECT_EQ(c.otherId, freeRecord);
            }
            nextStep();
            EXPECT_EQ(a->contacts[0].otherId, b->id);
            EXPECT_NEAR(b->velX, 0.25, 1e-6);
        }
        discard(*a);
        discard(*b);
    }
}

TEST_F(BiotCollisionTest, AContactWithoutTouchingSegmentsIsNoContact) {
    meet(0);
    b->moveBy(0, 20); // the boxes still overlap, the segments do not meet
    b->top = 90;
    contact();
    EXPECT_EQ(a->originX, 100);
    EXPECT_EQ(world.crowdingThisFrame, 0);
    EXPECT_EQ(a->contacts[0].otherId, freeRecord);
}

// A body keeps its segments' boxes from one contact phase to the next: they must follow what
// it shows now and the shape it has now.
TEST_F(BiotCollisionTest, ContactsSeeTheSegmentsAsTheyAreNow) {
    meet(0);
    contact();
    ASSERT_GT(world.crowdingThisFrame, 0);

    b->segShown = 0; // B's only segment is not shown any more
    world.crowdingThisFrame = 0;
    nextStep();
    EXPECT_EQ(world.crowdingThisFrame, 0);

    b->segShown = biot::segmentSlots;
    nextStep();
    EXPECT_GT(world.crowdingThisFrame, 0) << "shown again";

    b->segStart[0] = {-1, 10}; // moved below A's segment, inside the same box
    b->segEnd[0] = {-1, 16};
    b->shapeChanged();
    world.crowdingThisFrame = 0;
    nextStep();
    EXPECT_EQ(world.crowdingThisFrame, 0);
}

} // namespace
} // namespace living

} // namespace quorvane
