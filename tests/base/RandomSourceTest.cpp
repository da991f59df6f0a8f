#include "base/RandomSource.h"

#include "platform/threads/Threads.h"

#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace quorvane {

namespace {

std::vector<uint32_t> drawsAfterSeed(uint32_t seed, int32_t n) {
    RandomSource::seed(seed);
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < n; ++i) {
        out.push_back(RandomSource::next());
    }
    return out;
}

struct SeedCase {
    uint32_t seed;
    std::vector<uint32_t> firstDraws;
};

TEST(RandomSourceTest, KnownSequencesFromSeed) {
    const SeedCase cases[] = {
        {1,
         {1830589136u, 3094372924u, 4163374147u, 1871090110u, 3627418382u, 1742729360u, 181813703u,
          837061095u}},
        {0, {405143795u, 806046349u, 807101986u, 2961886497u}},
        {12345, {2299951762u, 2598712523u, 993037816u, 982169595u}},
    };
    for (const SeedCase& c : cases) {
        SCOPED_TRACE(c.seed);
        EXPECT_EQ(drawsAfterSeed(c.seed, static_cast<int32_t>(c.firstDraws.size())), c.firstDraws);
        EXPECT_EQ(RandomSource::lastSeed(), c.seed);
    }
}

TEST(RandomSourceTest, BatchBoundaryAndDrawCount) {
    const std::vector<uint32_t> draws = drawsAfterSeed(1, 257);
    EXPECT_EQ(draws[255], 639542376u);
    EXPECT_EQ(draws[256], 619035579u); // first of the second batch
    EXPECT_EQ(RandomSource::drawsSinceSeed(), 257u);
    RandomSource::seed(1);
    EXPECT_EQ(RandomSource::drawsSinceSeed(), 0u);
}

// An all-zero seed is ISAAC's all-zero initialisation. The reference program prints
// results[0..255] of the batch after the one its initialisation makes; we hand each batch out
// from results[255] down, so its results[j] is our draw 512 - j (counting from 1).
TEST(RandomSourceTest, ZeroSeedMatchesIsaacReference) {
    const uint32_t reference[] = {0xf650e4c8u, 0xe448e96du, 0x98db2fb4u, 0xf5fad54fu,
                                  0x433f1afbu, 0xedec154au, 0xd8370487u, 0x46ca4f9au};
    const std::vector<uint32_t> draws = drawsAfterSeed(0, 512);
    for (int32_t j = 0; j < 8; ++j) {
        EXPECT_EQ(draws[511 - j], reference[j]) << "reference word " << j;
    }
}

TEST(RandomSourceTest, SeedingRebuildsTheStateFromTheSeedAlone) {
    const std::vector<uint32_t> fresh = drawsAfterSeed(77, 300);
    // Leave the generator mid-batch in a different state, then seed again.
    drawsAfterSeed(5, 1000);
    EXPECT_EQ(drawsAfterSeed(77, 300), fresh);
}

TEST(RandomSourceTest, LaterConstructionLeavesTheSequenceAlone) {
    RandomSource first;
    const std::vector<uint32_t> expected = drawsAfterSeed(9, 6);
    RandomSource::seed(9);
    std::vector<uint32_t> got;
    for (int32_t i = 0; i < 3; ++i) {
        got.push_back(RandomSource::next());
    }
    RandomSource second;
    for (int32_t i = 0; i < 3; ++i) {
        got.push_back(RandomSource::next());
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(RandomSource::lastSeed(), 9u);
}

// Runs in a fresh process, where nothing has built a RandomSource yet.
TEST(RandomSourceDeathTest, FirstConstructionSeedsFromTheTickCount) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const uint32_t before = platform::threads::tickCount();
            RandomSource source;
            const uint32_t after = platform::threads::tickCount();
            const bool fromClock = RandomSource::lastSeed() - before <= after - before;
            const bool unused = RandomSource::drawsSinceSeed() == 0;
            RandomSource::seed(4);
            RandomSource again;
            const bool kept = RandomSource::lastSeed() == 4;
            std::exit(fromClock && unused && kept ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A seed given before anything has built a RandomSource holds: the first construction after
// it does not seed from the clock.
TEST(RandomSourceDeathTest, ASeedGivenBeforeTheFirstConstructionIsKept) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<uint32_t> expected = drawsAfterSeed(12, 4);
    EXPECT_EXIT(
        {
            RandomSource::seed(12);
            RandomSource first;
            bool same = RandomSource::lastSeed() == 12;
            for (const uint32_t value : expected) {
                same = same && RandomSource::next() == value;
            }
            std::exit(same ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

} // namespace quorvane
