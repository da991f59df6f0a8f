/*
 * Tests how a biot breeds: when birthCheck allows it, what the young receive from the parent, and
 * what happens when there is no room for them. The fixture makes one parent that is ready to breed
 * and saves the world's running birth and death counts, and the tests then compare against those.
 * Most checks go through birthCheck; the last two tests call inheritFrom directly on a child that
 * they construct themselves.
 */
#include "base/RandomSource.h"
#include "biots/Biot.h"
#include "tests/biots/LivingBiotFixture.h"
#include "world/World.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quorvane {

namespace living {
namespace {

class BiotReproductionTest : public LivingWorld {
protected:
    // A grown parent of one green segment (3, 4) with its box at (200..203, 150..154), ready to
    // breed: more than twice its full energy, and a mate.
    Biot& parent(int32_t litter) {
        Genome g = oneArmGenome(3, 4, ColourNumber::green);
        g.body.litter = static_cast<uint8_t>(litter);
        Biot& p = grown(g, 200, 150);
        p.energy = 2 * p.fullCapacity + 1;
        p.mated = 1;
        p.mateGenome = g;
        // Saved last, so that whatever placing the parent did to the counts stays out of the
        // differences.
        births = world.births;
        deaths = world.deaths;
        return p;
    }

    // Takes any biot other than the parent for a child, so a test that loops over cases must
    // discard the earlier ones first. Slots can be empty.
    std::vector<Biot*> children(const Biot& p) {
        std::vector<Biot*> found;
        for (const std::unique_ptr<Biot>& b : world.slots) {
            if (b != nullptr && b.get() != &p) {
                found.push_back(b.get());
            }
        }
        return found;
    }

    int32_t births = 0;
    int32_t deaths = 0;
};

TEST_F(BiotReproductionTest, ALitterSharesTheParentsFullCapacity) {
    struct Case {
        int32_t litter, born;
    };
    // The number born is the low three bits plus one: 7 gives 8, while 8 has those bits clear and
    // gives 1.
    const Case cases[] = {{0, 1}, {3, 4}, {7, 8}, {8, 1}}; // only bits 0-2 count
    for (const Case& c : cases) {
        SCOPED_TRACE(c.litter);
        clearCues();
        Biot& p = parent(c.litter);
        p.birthCheck();
        const std::vector<Biot*> young = children(p);
        ASSERT_EQ(static_cast<int32_t>(young.size()), c.born);
        for (Biot* child : young) {
            EXPECT_EQ(child->parentId, p.id);
            // The parent goes from 2F + 1 down to its full capacity F, and the litter shares
            // another F. Integer division drops any remainder.
            EXPECT_EQ(child->energy, p.fullCapacity / c.born);
            EXPECT_EQ(child->segShown, 8);
            EXPECT_EQ(child->segTarget, 80);
            EXPECT_EQ(child->age, 0u);
        }
        EXPECT_EQ(p.energy, p.fullCapacity);
        EXPECT_EQ(p.mated, 0);
        EXPECT_EQ(world.births - births, c.born);
        EXPECT_EQ(world.deaths - deaths, 0);
        EXPECT_EQ(cues(), std::vector<std::string>{"birth"});
        for (Biot* child : young) {
            discard(*child);
        }
        discard(p);
    }
}

TEST_F(BiotReproductionTest, BreedsOnlyAboveTwiceTheFullCapacityAndAsTheModeAllows) {
    struct Case {
        int32_t asexual, mated, energyAbove; // energy = 2 x fullCapacity + energyAbove
        bool breeds;
    };
    // Mode 1 needs a mated count above 0, so -1 will not do, while modes 2 and 3 breed here
    // without a mate. Exactly twice the full capacity is not enough; one more is.
    const Case cases[] = {
        {3, 1, 0, false}, {3, 1, 1, true}, {1, 0, 1000, false}, {1, 1, 1, true},
        {2, 0, 1, true},  {3, 0, 1, true}, {1, -1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.asexual << " " << c.mated << " " << c.energyAbove);
        world.asexual = c.asexual;
        Biot& p = parent(0);
        p.mated = c.mated;
        p.energy = 2 * p.fullCapacity + c.energyAbove;
        const int32_t energy = p.energy;
        p.birthCheck();
        EXPECT_EQ(world.births - births, c.breeds ? 1 : 0);
        EXPECT_EQ(p.energy, c.breeds ? p.fullCapacity : energy);
        for (Biot* child : children(p)) {
            discard(*child);
        }
        discard(p);
    }
}

// The newborn that finds no place counts as one birth and one death, and the other three are not
// tried. The parent pays the energy all the same but keeps its mated count.
TEST_F(BiotReproductionTest, NoRoomForTheFirstNewbornEndsTheLitterSilently) {
    Biot& p = parent(3);
    // The world is just the parent's box: no neighbour place lies within it.
    world.left = p.left;
    world.right = p.right;
    world.top = p.top;
    world.bottom = p.bottom;
    p.birthCheck();
    EXPECT_TRUE(children(p).empty());
    EXPECT_EQ(world.births - births, 1);
    EXPECT_EQ(world.deaths - deaths, 1);
    EXPECT_EQ(p.mated, 1);
    EXPECT_EQ(p.energy, p.fullCapacity);
    EXPECT_EQ(world.biotCount, 1);
    EXPECT_TRUE(cues().empty());
}

// Two newborns fit, the third counts as a birth and a death, and the fourth is not tried, which
// gives 3 births and 1 death. With some young placed, the mated count is cleared and the cue is
// given.
TEST_F(BiotReproductionTest, NoRoomForTheThirdOfFourKeepsTheFirstTwo) {
    Biot& p = parent(3);
    // Only the places left and right of the parent lie within the world.
    world.top = p.top;
    world.bottom = p.bottom;
    p.birthCheck();
    EXPECT_EQ(children(p).size(), 2u);
    EXPECT_EQ(world.biotCount, 3);
    EXPECT_EQ(world.births - births, 3);
    EXPECT_EQ(world.deaths - deaths, 1);
    EXPECT_EQ(p.mated, 0);
    EXPECT_EQ(cues(), std::vector<std::string>{"birth"});
}

TEST_F(BiotReproductionTest, ANewbornTakesOverTheParentsRhythm) {
    Biot& p = parent(1);
    p.age = 100;
    p.lastPush = 90;
    p.motorCursor = 1;
    p.originX = 210;
    Biot child(&world);
    // These leftovers are set so that the checks below show inheritFrom resetting them.
    child.age = 5;
    child.dying = 1;
    child.segShown = 80;
    child.contacts[2].otherId = 7;
    child.inheritFrom(p);
    // The child's age restarts at 0, so the parent's last push is shifted by the parent's age: 90
    // - 100 = -10. For both, the last push then lies 10 steps back.
    EXPECT_EQ(child.lastPush, -10);
    EXPECT_EQ(child.motorCursor, 1);
    EXPECT_EQ(child.age, 0u);
    EXPECT_EQ(child.dying, 0);
    EXPECT_EQ(child.segShown, 8);
    EXPECT_EQ(child.contacts[2].otherId, 0xFFFFFFFFu);
    EXPECT_EQ(child.originX, 210);
    EXPECT_EQ(child.originY, 150);
    // A litter value of 1 means two young, hence half the full capacity.
    EXPECT_EQ(child.energy, p.fullCapacity / 2);
    EXPECT_EQ(child.parentId, p.id);
    EXPECT_NE(child.id, 0u);
    EXPECT_GT(child.stage, p.stage); // starts smaller than its parent
}

TEST_F(BiotReproductionTest, TheMateGenomeIsMixedInOnlyWhenMated) {
    // Without a mate inherit makes no choice and no mixing draws: 10 + 12 fewer.
    Biot& p = parent(0);
    uint64_t draws[2] = {};
    for (int32_t mated : {0, 1}) {
        p.mated = mated;
        Biot child(&world);
        // Read after the child is constructed, so the difference holds just the draws made by
        // inheritFrom.
        const uint64_t before = RandomSource::drawsSinceSeed();
        child.inheritFrom(p);
        draws[mated] = RandomSource::drawsSinceSeed() - before;
    }
    EXPECT_EQ(draws[1] - draws[0], 22u);
}

} // namespace
} // namespace living

} // namespace quorvane
