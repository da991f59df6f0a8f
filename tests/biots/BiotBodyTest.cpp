#include "base/RandomSource.h"
#include "biots/Biot.h"
#include "tests/common/TestWorld.h"
#include "world/World.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace quorvane {

namespace {

using enum ColourNumber;
using fixture::setBody;
using fixture::setSegment;
using fixture::WorldFixture;

// A genome with only position 0 grown: gene (dx, dy) in colour, the body as given.
void singlePosition(Biot& biot, int32_t symmetry, int32_t mirror, int32_t dx, int32_t dy,
                    ColourNumber colour = green, int32_t sizeClass = 4) {
    setBody(biot.ownGenome.body, symmetry, mirror, sizeClass);
    setSegment(biot.ownGenome.segments[0], dx, dy, colour);
    for (int32_t p = 1; p < Genome::positions; ++p) {
        setSegment(biot.ownGenome.segments[p], dx, dy, colour, 0);
    }
}

std::vector<int32_t> grownSlots(const Biot& biot) {
    std::vector<int32_t> slots;
    for (int32_t h = 0; h < biot::segmentSlots; ++h) {
        if (biot.segFullLength[h] > 0) {
            slots.push_back(h);
        }
    }
    return slots;
}

TEST(BiotBody, startsWithTheInitialValues) {
    WorldFixture f;
    Biot biot(&f.world);
    EXPECT_EQ(biot.flash, -2);
    EXPECT_EQ(biot.beat, 1);
    EXPECT_EQ(biot.stage, 1);
    EXPECT_EQ(biot.drawnPen, 11);
    EXPECT_EQ(biot.segTarget, 1);
    EXPECT_EQ(biot.segShown, 8);
    EXPECT_EQ(biot.world, &f.world);
    EXPECT_EQ(biot.image, nullptr);
    EXPECT_EQ(biot.mask, nullptr);
    for (const Contact& contact : biot.contacts) {
        EXPECT_EQ(contact.otherId, 0xFFFFFFFFu);
    }
    EXPECT_EQ(biot.mateGenome.body.sizeClass, 0);
    EXPECT_EQ(biot.mateGenome.segments[9].flags, 0);
}

TEST(BiotBody, symmetryGivesTheNumberOfArms) {
    struct Case {
        int32_t symmetry;
        int32_t arms;
    };
    const Case cases[] = {{0, 1}, {1, 2}, {7, 8}, {8, 1}, {13, 6}};
    for (const Case& c : cases) {
        WorldFixture f;
        Biot& biot = f.add();
        setBody(biot.ownGenome.body, c.symmetry, 0, 4);
        for (SegmentGene& gene : biot.ownGenome.segments) {
            setSegment(gene, 3, 4, green);
        }
        biot.build(1);
        std::vector<int32_t> expected;
        for (int32_t p = 0; p < Genome::positions; ++p) {
            for (int32_t a = 0; a < c.arms; ++a) {
                expected.push_back(8 * p + a);
            }
        }
        EXPECT_EQ(grownSlots(biot), expected) << "symmetry " << c.symmetry;
    }
}

TEST(BiotBody, armLayoutsTurnOrMirrorTheGeneVector) {
    struct Case {
        int32_t symmetry, mirror;
        std::vector<Point> ends; // per arm, gene dx 3 dy 4 at scale 1
    };
    const Case cases[] = {
        // Mirrored pairs at 0, 0, 180, 180, 90, 90 degrees.
        {5, 1, {{3, 4}, {3, -4}, {-3, -4}, {-3, 4}, {-4, 3}, {-4, -3}}},
        // Symmetry bit 0 clear: no mirroring, five arms evenly turned by 72 degrees.
        {4, 1, {{3, 4}, {-2, 4}, {-4, -1}, {0, -4}, {4, -1}}},
        // Six arms evenly turned by 60 degrees.
        {5, 0, {{3, 4}, {-1, 4}, {-4, 0}, {-3, -4}, {1, -4}, {4, 0}}},
    };
    for (const Case& c : cases) {
        WorldFixture f;
        Biot& biot = f.add();
        singlePosition(biot, c.symmetry, c.mirror, 3, 4);
        biot.build(1);
        ASSERT_EQ(biot.stage, 5);
        for (int32_t a = 0; a < biot::arms; ++a) {
            if (a < static_cast<int32_t>(c.ends.size())) {
                EXPECT_EQ(biot.segEnd[a].x, c.ends[a].x) << c.symmetry << " arm " << a;
                EXPECT_EQ(biot.segEnd[a].y, c.ends[a].y) << c.symmetry << " arm " << a;
                EXPECT_EQ(biot.segFullLength[a], 5);
            } else {
                EXPECT_EQ(biot.segFullLength[a], 0) << c.symmetry << " arm " << a;
            }
        }
    }
}

TEST(BiotBody, armVectorScalesByStageAndPointsAGeneWithoutDyAlongY) {
    struct Case {
        int32_t u, w, angle, stage;
        int32_t vx, vy; // truncated
        int32_t length; // rounded
    };
    const Case cases[] = {
        {0, 4, 0, 5, 0, 4, 4},   // dx only: (0, 4), not (4, 0)
        {0, -4, 0, 5, 0, -4, 4}, //
        {4, 3, 0, 5, 3, 4, 5},   //
        {4, 3, 0, 1, 4, 5, 7},   // scale 0.7: (4.29, 5.71)
        {4, 3, 90, 5, -4, 3, 5}, // a positive angle turns from +x towards +y
        {0, 0, 45, 3, 0, 0, 0},  //
        {4, 3, 0, 20, 0, 0, 1},  // scale 5.47
    };
    for (const Case& c : cases) {
        const Biot::ArmVector v = Biot::armVector(c.u, c.w, c.angle, c.stage);
        EXPECT_EQ(static_cast<int32_t>(v.vx), c.vx) << c.u << "," << c.w << "@" << c.stage;
        EXPECT_EQ(static_cast<int32_t>(v.vy), c.vy) << c.u << "," << c.w << "@" << c.stage;
        EXPECT_EQ(static_cast<int32_t>(v.len + 0.5), c.length);
    }
    const Biot::ArmVector small = Biot::armVector(4, 3, 0, 1);
    EXPECT_NEAR(small.vx, 4.2857, 1e-3);
    EXPECT_NEAR(small.vy, 5.7143, 1e-3);
}

// A body's segment ends are its arm vectors truncated toward zero, whatever way buildShape works
// them out: every extent of a gene at every stage, in both layouts, at many headings and turns.
TEST(BiotBody, segmentEndsAreTheArmVectorsTruncated) {
    WorldFixture f;
    Biot& biot = f.add();
    for (int32_t p = 1; p < Genome::positions; ++p) {
        setSegment(biot.ownGenome.segments[p], 1, 1, green, 0);
    }
    uint32_t seed = 2024;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    int32_t checked = 0;
    for (int32_t stage = 1; stage <= 20; ++stage) {
        for (int32_t dy = -12; dy <= 12; ++dy) {
            for (int32_t dx = -12; dx <= 12; ++dx) {
                setSegment(biot.ownGenome.segments[0], dx, dy, green);
                for (int32_t round = 0; round < 40; ++round) {
                    const bool mirrored = round % 2 == 1;
                    setBody(biot.ownGenome.body, 7, mirrored ? 1 : 0, 1, int32_t(next(360)));
                    biot.rotation = float(int32_t(next(719)) - 359) + 0.5f;
                    biot.buildShape(stage);
                    for (int32_t a = 0; a < 8; ++a) {
                        const int32_t u = mirrored ? dy * biot::mirrorFactorY[a] : dy;
                        const int32_t w = mirrored ? dx * biot::mirrorFactorX[a] : dx;
                        const int32_t armAngle = mirrored ? biot::mirrorAngle[a] : a * 45;
                        const int32_t angle =
                            biot.ownGenome.body.heading + int32_t(biot.rotation) + armAngle;
                        const Biot::ArmVector v = Biot::armVector(u, w, angle, stage);
                        ASSERT_EQ(biot.segEnd[a].x, int32_t(v.vx))
                            << dx << "," << dy << " stage " << stage << " angle " << angle;
                        ASSERT_EQ(biot.segEnd[a].y, int32_t(v.vy))
                            << dx << "," << dy << " stage " << stage << " angle " << angle;
                        ++checked;
                    }
                }
            }
        }
    }
    EXPECT_EQ(checked, 20 * 25 * 25 * 40 * 8);
}

TEST(BiotBody, buildShapeScalesTheBodyByStage) {
    WorldFixture f;
    Biot& biot = f.add();
    singlePosition(biot, 0, 0, 3, 4);
    EXPECT_EQ(biot.buildShape(5), 5);
    EXPECT_EQ(biot.segEnd[0].x, 3);
    EXPECT_EQ(biot.segEnd[0].y, 4);
    EXPECT_EQ(biot.segFullLength[0], 5);
    EXPECT_EQ(biot.buildShape(1), 7);
    EXPECT_EQ(biot.segEnd[0].x, 4);
    EXPECT_EQ(biot.segEnd[0].y, 5);
    EXPECT_EQ(biot.segFullLength[0], 7);
    EXPECT_EQ(biot.maxX, 4);
    EXPECT_EQ(biot.minX, 0);
    // Stages from outside the table fall back to its ends.
    EXPECT_EQ(biot.buildShape(0), 7);
    EXPECT_EQ(biot.buildShape(200), biot.buildShape(20));
}

TEST(BiotBody, positionsNotGrownLeaveNoGapInTheArm) {
    WorldFixture f;
    Biot& biot = f.add();
    setBody(biot.ownGenome.body, 1, 0, 4);
    for (int32_t p = 0; p < Genome::positions; ++p) {
        setSegment(biot.ownGenome.segments[p], 4, 0, green, 0);
    }
    biot.ownGenome.segments[1].flags = 1;
    biot.ownGenome.segments[2].flags = 3;
    biot.ownGenome.segments[4].flags = 0xFF;
    biot.segLength[0] = 9; // an ungrown slot's length is left alone
    biot.buildShape(5);
    EXPECT_EQ(biot.segFullLength[0], 0);
    EXPECT_EQ(biot.segLength[0], 9);
    for (int32_t a = 0; a < 2; ++a) {
        EXPECT_EQ(biot.segStart[8 + a].x, 0);
        EXPECT_EQ(biot.segStart[8 + a].y, 0);
        EXPECT_EQ(biot.segStart[16 + a].x, biot.segEnd[8 + a].x);
        EXPECT_EQ(biot.segStart[16 + a].y, biot.segEnd[8 + a].y);
        EXPECT_EQ(biot.segStart[32 + a].x, biot.segEnd[16 + a].x);
        EXPECT_EQ(biot.segStart[32 + a].y, biot.segEnd[16 + a].y);
    }
    EXPECT_EQ(biot.segEnd[32].y, 12); // arm 0 points down
    EXPECT_EQ(biot.segEnd[33].y, -12);
    EXPECT_EQ(biot.maxY, 12);
    EXPECT_EQ(biot.minY, -12);
}

TEST(BiotBody, buildShapeSumsLightColourAndMass) {
    WorldFixture f;
    f.world.light[colourNumber(red)] = -1;
    Biot& biot = f.add();
    setBody(biot.ownGenome.body, 0, 0, 1);
    setSegment(biot.ownGenome.segments[0], 3, 4, green);
    setSegment(biot.ownGenome.segments[1], 3, 4, green);
    setSegment(biot.ownGenome.segments[2], 3, 4, red);
    for (int32_t p = 3; p < Genome::positions; ++p) {
        setSegment(biot.ownGenome.segments[p], 3, 4, red, 0);
    }
    // At stage 1 each segment is 7.14 long and counts 7 in the lengths.
    EXPECT_EQ(biot.buildShape(1), 21);
    EXPECT_EQ(biot.colorLength[colourNumber(green)], 14);
    EXPECT_EQ(biot.colorLength[colourNumber(red)], 7);
    EXPECT_EQ(biot.lightGain, 57); // 4 x 14.29 from the unrounded lengths, not 4 x 14
    EXPECT_EQ(biot.lightLoss, -7); // -7.14
    EXPECT_FLOAT_EQ(biot.mass, 4 * 14 + 1 * 7);
}

TEST(BiotBody, motorsPushFromTheirSegmentAndEstimateThrust) {
    struct Case {
        int32_t motorDelay;
        uint8_t pattern;
        uint8_t delay;
        int32_t thrust;
    };
    const Case cases[] = {
        {255, 0xFF, 0, 8 * 5 * 256 / 256}, // the delay wraps to 0, the estimate divides by 256
        {0, 0x0F, 1, 4 * 5 * 256 / 1},
        {3, 0x01, 4, 1 * 5 * 256 / 4},
    };
    for (const Case& c : cases) {
        WorldFixture f;
        Biot& biot = f.add();
        singlePosition(biot, 0, 0, 3, 4, cyan);
        biot.ownGenome.segments[0].motorDelay = static_cast<uint8_t>(c.motorDelay);
        biot.ownGenome.body.motorPattern[0] = c.pattern;
        biot.buildShape(5);
        ASSERT_EQ(biot.motorCount, 1);
        const Motor& m = biot.motors[0];
        EXPECT_EQ(m.delay, c.delay);
        EXPECT_EQ(m.pattern, c.pattern);
        EXPECT_EQ(m.segment, 0);
        EXPECT_EQ(m.pushX, -3.0); // at the origin: straight back along the segment
        EXPECT_EQ(m.pushY, -4.0);
        EXPECT_EQ(m.spinPush, 0.0);
        EXPECT_EQ(biot.thrust, c.thrust) << c.motorDelay;
    }
}

TEST(BiotBody, aMotorAwayFromTheOriginPushesAlongTheRadiusAndTurns) {
    WorldFixture f;
    Biot& biot = f.add();
    setBody(biot.ownGenome.body, 1, 0, 4);
    biot.ownGenome.body.motorPattern[0] = 0x03;
    biot.ownGenome.body.motorPattern[1] = 0x01;
    setSegment(biot.ownGenome.segments[0], 3, 4, green);
    setSegment(biot.ownGenome.segments[1], 4, 0, cyan, 1, 1);
    for (int32_t p = 2; p < Genome::positions; ++p) {
        setSegment(biot.ownGenome.segments[p], 3, 4, green, 0);
    }
    biot.buildShape(5);
    // Arm 0: start (3, 4), end (3, 8). s = (8*3 - 3*4) / 5 = 2.4, t = 2, q = sqrt(16 - 4).
    ASSERT_EQ(biot.segEnd[8].y, 8);
    ASSERT_EQ(biot.motorCount, 2);
    const Motor& m = biot.motors[0];
    EXPECT_EQ(m.segment, 8);
    EXPECT_EQ(m.delay, 2);
    EXPECT_NEAR(m.pushX, 3 * std::sqrt(12.0) / 5, 1e-12);
    EXPECT_NEAR(m.pushY, 4 * std::sqrt(12.0) / 5, 1e-12);
    EXPECT_NEAR(m.spinPush, 1.2, 1e-12);
    EXPECT_EQ(biot.motors[1].segment, 9);
    EXPECT_EQ(biot.motors[1].pattern, 0x01);
    // Both arms mirror each other's geometry: 2 x 3 x 256 / (2 x 2) and 1 x 3 x 256 / 4.
    EXPECT_EQ(biot.thrust, 384 + 192);
}

TEST(BiotBody, createRandomStartsOneStageBelowFullSize) {
    bool seen[7] = {};
    for (uint32_t seed = 1; seed < 400 && !(seen[3] && seen[6]); ++seed) {
        WorldFixture f(1000, 800); // room for the largest random body
        RandomSource::seed(seed);
        Biot& biot = f.add();
        EXPECT_EQ(biot.createRandom(), 0);
        if (biot.fullCapacity == 0) {
            continue; // no position grown: an empty body
        }
        const int32_t sizeClass = biot.ownGenome.body.sizeClass;
        seen[sizeClass] = true;
        EXPECT_EQ(biot.stage, sizeClass + 1) << seed;
        EXPECT_EQ(biot.growEnergy, biot.fullCapacity);
        EXPECT_EQ(biot.energy, biot.fullCapacity);
        EXPECT_EQ(biot.segTarget, 80);
        EXPECT_EQ(biot.parentId, 1u);
        EXPECT_EQ(biot.id, 2u);
        int32_t total = 0;
        for (int32_t h = 0; h < biot::segmentSlots; ++h) {
            EXPECT_EQ(biot.segLength[h], biot.segFullLength[h]);
            total += biot.segFullLength[h];
        }
        EXPECT_EQ(biot.bodyLength, total);
        EXPECT_EQ(biot.capacity, 1600 * total);
        EXPECT_GE(biot.left, 0);
        EXPECT_LE(biot.right, 1000);
        EXPECT_GE(biot.top, 0);
        EXPECT_LE(biot.bottom, 800);
        EXPECT_EQ(biot.posX, static_cast<float>(biot.originX));
        EXPECT_EQ(biot.drawnLeft, biot.left);
        EXPECT_EQ(biot.drawnTop, biot.top);
        EXPECT_NE(biot.image, nullptr);
        EXPECT_NE(biot.mask, nullptr);
    }
    EXPECT_TRUE(seen[3]);
    EXPECT_TRUE(seen[6]);
}

TEST(BiotBody, buildAtAnEighthOfFullEnergyStartsFifteenStagesSmaller) {
    struct Case {
        int32_t sizeClass;
        int32_t stage;
    };
    const Case cases[] = {{1, 16}, {3, 18}, {5, 20}, {6, 20}};
    for (const Case& c : cases) {
        WorldFixture f;
        Biot& biot = f.add();
        singlePosition(biot, 2, 0, 10, 10, green, c.sizeClass);
        biot.build(1);
        const int32_t full = biot.fullCapacity;
        ASSERT_GT(full, 0);
        biot.energy = full / 8;
        biot.build(0);
        EXPECT_EQ(biot.energy, full / 8);
        EXPECT_EQ(biot.stage, c.stage) << c.sizeClass;
        EXPECT_EQ(biot.growEnergy, 2 * full / (c.stage - c.sizeClass + 1));
    }
    // No energy at all: the newborn gets the full capacity.
    WorldFixture f;
    Biot& biot = f.add();
    singlePosition(biot, 2, 0, 10, 10, green, 3);
    biot.build(0);
    EXPECT_EQ(biot.energy, biot.fullCapacity);
    EXPECT_EQ(biot.stage, 4);
}

TEST(BiotBody, asexualWorldsShowWhiteGenesAsGreen) {
    WorldFixture f;
    f.world.asexual = 2;
    Biot& biot = f.add();
    singlePosition(biot, 3, 0, 3, 4, white);
    biot.build(1);
    for (int32_t a = 0; a < 4; ++a) {
        EXPECT_EQ(biot.segColor[a], colourNumber(green));
    }
    EXPECT_EQ(biot.colorLength[colourNumber(white)], 0);
    EXPECT_EQ(biot.colorLength[colourNumber(green)], 20);
    biot.setColorState(0, 2);
    EXPECT_EQ(biot.segColor[0], colourNumber(green));
}

// Gene 0's colours by state: 0 green, 1 red, 2 cyan, 3 cyan, 4 blue.
void makeColourful(Biot& biot) {
    singlePosition(biot, 3, 0, 3, 4, green);
    SegmentGene& gene = biot.ownGenome.segments[0];
    gene.colors[1] = colourNumber(red);
    gene.colors[2] = colourNumber(cyan);
    gene.colors[3] = colourNumber(cyan);
    gene.colors[4] = colourNumber(blue);
    gene.motorDelay = 6;
    biot.build(1);
    biot.flash = -1;
}

TEST(BiotBody, setColorStateMovesTheSegmentsShareBetweenColours) {
    WorldFixture f;
    Biot& biot = f.add();
    makeColourful(biot);
    ASSERT_EQ(biot.lightGain, 4 * 20);
    biot.setColorState(1, 1);
    EXPECT_EQ(biot.segColor[1], colourNumber(red));
    EXPECT_EQ(biot.colorState[1], 1);
    EXPECT_EQ(biot.colorLength[colourNumber(green)], 15);
    EXPECT_EQ(biot.colorLength[colourNumber(red)], 5);
    EXPECT_EQ(biot.lightGain, 4 * 15);
    EXPECT_EQ(biot.flash, -2);

    // A damaged segment moves only what it has left.
    biot.segLength[2] = 2;
    biot.setColorState(2, 1);
    EXPECT_EQ(biot.colorLength[colourNumber(red)], 7);
    EXPECT_EQ(biot.lightGain, 4 * 15 - 4 * 2);

    // The same colour in another state changes only the state.
    biot.setColorState(3, 0);
    EXPECT_EQ(biot.colorState[3], 0);
    EXPECT_EQ(biot.colorLength[colourNumber(green)], 13);
}

TEST(BiotBody, setColorStateOnAMissingSegmentChangesOnlyTheState) {
    for (int16_t length : {int16_t(0), int16_t(-5)}) {
        WorldFixture f;
        Biot& biot = f.add();
        makeColourful(biot);
        biot.segLength[1] = length;
        const int32_t gain = biot.lightGain;
        biot.setColorState(1, 1);
        EXPECT_EQ(biot.colorState[1], 1);
        EXPECT_EQ(biot.segColor[1], colourNumber(green));
        EXPECT_EQ(biot.colorLength[colourNumber(green)], 20);
        EXPECT_EQ(biot.lightGain, gain);
        EXPECT_EQ(biot.flash, -1);
    }
}

TEST(BiotBody, aSegmentTurnedCyanTakesAFreeMotorRecord) {
    WorldFixture f;
    Biot& biot = f.add();
    makeColourful(biot);
    ASSERT_EQ(biot.motorCount, 0);
    biot.setColorState(0, 2);
    ASSERT_EQ(biot.motorCount, 1);
    EXPECT_EQ(biot.motors[0].segment, 0);
    EXPECT_EQ(biot.motors[0].delay, 7);
    biot.setColorState(1, 3);
    ASSERT_EQ(biot.motorCount, 2);
    EXPECT_EQ(biot.motors[1].segment, 1);
    // Segment 0 stops being a motor; the next new motor reuses its record.
    biot.setColorState(0, 4);
    biot.setColorState(2, 2);
    EXPECT_EQ(biot.motorCount, 2);
    EXPECT_EQ(biot.motors[0].segment, 2);
    EXPECT_EQ(biot.motors[1].segment, 1);
}

TEST(BiotBody, placeRandomlyCountsFailedTriesAndCrowding) {
    struct Case {
        bool blocked;
        int32_t failed;
        int32_t crowding;
    };
    const Case cases[] = {{false, 0, 0}, {true, 24, 4}};
    for (const Case& c : cases) {
        WorldFixture f(100, 80);
        if (c.blocked) {
            Biot& blocker = f.add();
            blocker.left = -10;
            blocker.top = -10;
            blocker.right = 200;
            blocker.bottom = 200;
        }
        Biot& biot = f.add();
        singlePosition(biot, 3, 0, 3, 4);
        biot.build(1);
        RandomSource::seed(7);
        EXPECT_EQ(biot.placeRandomly(), c.failed);
        EXPECT_EQ(RandomSource::drawsSinceSeed(), uint64_t(2 * (c.failed + (c.blocked ? 0 : 1))));
        EXPECT_EQ(f.world.crowdingThisFrame, c.crowding);
        EXPECT_GE(biot.left, 0);
        EXPECT_LE(biot.right, 100);
        EXPECT_GE(biot.top, 0);
        EXPECT_LE(biot.bottom, 80);
    }
}

TEST(BiotBody, placeRandomlyPutsABodyLargerThanTheWorldAtItsOrigin) {
    WorldFixture f(6, 5);
    Biot& biot = f.add();
    singlePosition(biot, 3, 0, 10, 10, green, 1);
    biot.build(1);
    ASSERT_GT(biot.maxX - biot.minX, 6);
    RandomSource::seed(3);
    EXPECT_EQ(biot.placeRandomly(), 0);
    EXPECT_EQ(RandomSource::drawsSinceSeed(), 2u);
    EXPECT_EQ(biot.left, 0);
    EXPECT_EQ(biot.top, 0);
}

// The seed whose first draw has the low three bits given.
uint32_t seedWithFirstDraw(uint32_t lowBits) {
    for (uint32_t seed = 1;; ++seed) {
        RandomSource::seed(seed);
        if ((RandomSource::next() & 7u) == lowBits) {
            return seed;
        }
    }
}

TEST(BiotBody, placeNearTriesTheDirectionsInTurnAfterTheDrawnOne) {
    WorldFixture f(300, 200);
    Biot& parent = f.add();
    singlePosition(parent, 3, 0, 4, 0);
    parent.build(1);
    parent.originX = 150;
    parent.originY = 100;
    parent.fitBox(); // 9 x 9
    parent.velX = 2.0f;
    parent.velY = -1.5f;
    Biot& child = f.add();
    singlePosition(child, 3, 0, 4, 0);
    child.build(1);

    const uint32_t seed = seedWithFirstDraw(7);
    RandomSource::seed(seed);
    ASSERT_EQ(child.placeNear(parent), 1);
    EXPECT_EQ(RandomSource::drawsSinceSeed(), 1u);
    EXPECT_EQ(child.originX, 150 - 9); // direction 0: (-1, -1)
    EXPECT_EQ(child.originY, 100 - 9);
    EXPECT_EQ(child.velX, 2.0f); // no scatter: the parent's velocity
    EXPECT_EQ(child.velY, -1.5f);

    // Direction 0 taken: direction 1, (-1, 0), is next; with scatter the newborn moves away.
    Biot& blocker = f.add();
    blocker.left = 141 - 4;
    blocker.right = 141 + 4;
    blocker.top = 91 - 4;
    blocker.bottom = 91 + 4;
    parent.ownGenome.body.scatter = 1;
    RandomSource::seed(seed);
    ASSERT_EQ(child.placeNear(parent), 1);
    EXPECT_EQ(child.originX, 150 - 9);
    EXPECT_EQ(child.originY, 100);
    EXPECT_EQ(child.velX, -2.0f);
    EXPECT_EQ(child.velY, 0.0f);
}

TEST(BiotBody, placeNearFailsWhenNoNeighbourPlaceIsFree) {
    WorldFixture f(20, 20);
    Biot& parent = f.add();
    singlePosition(parent, 3, 0, 4, 0);
    parent.build(1);
    parent.originX = 10;
    parent.originY = 10;
    parent.fitBox();
    Biot& child = f.add();
    singlePosition(child, 3, 0, 4, 0);
    child.build(1);
    RandomSource::seed(5);
    EXPECT_EQ(child.placeNear(parent), 0);
    EXPECT_EQ(f.world.crowdingThisFrame, 4);
}

TEST(BiotBody, placeNearLimitsTheInheritedVelocity) {
    WorldFixture f(300, 200);
    Biot& parent = f.add();
    singlePosition(parent, 3, 0, 4, 0);
    parent.build(1);
    parent.originX = 150;
    parent.originY = 100;
    parent.fitBox();
    parent.velX = 4.5f;
    parent.velY = -7.0f;
    Biot& child = f.add();
    singlePosition(child, 3, 0, 4, 0);
    child.build(1);
    ASSERT_EQ(child.placeNear(parent), 1);
    EXPECT_EQ(child.velX, 3.0f);
    EXPECT_EQ(child.velY, -3.0f);
}

} // namespace

} // namespace quorvane
