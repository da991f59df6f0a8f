// A world left running goes through the whole life cycle: births, deaths and growth.
#include "biots/Biot.h"
#include "tests/support/WorldHarness.h"

#include <gtest/gtest.h>
#include <map>

namespace quorvane {

namespace {

TEST(LifeCycle, LongRunsFromSeveralSeedsBreedDieAndGrow) {
    for (uint32_t seed : {42u, 2026u}) {
        SCOPED_TRACE(seed);
        RandomSource source;
        RandomSource::seed(seed);
        WorldHarness harness(1024, 768);
        ASSERT_TRUE(harness.start(1, 1, [](World& w) { w.sound = 0; }));
        World& world = harness.world();
        std::map<uint32_t, int32_t> firstStage;
        for (const std::unique_ptr<Biot>& biot : world.slots) {
            if (biot != nullptr) {
                firstStage[biot->id] = biot->stage;
            }
        }
        int32_t births = 0, deaths = 0, grown = 0;
        for (int32_t period = 0; period < 12; ++period) {
            ASSERT_TRUE(harness.advance(512)); // held just after the frame that rolled them
            births += world.birthsLastPeriod;
            deaths += world.deathsLastPeriod;
            for (const std::unique_ptr<Biot>& biot : world.slots) {
                auto it = biot != nullptr ? firstStage.find(biot->id) : firstStage.end();
                if (it != firstStage.end() && biot->stage < it->second) {
                    ++grown;
                    it->second = biot->stage;
                }
            }
        }
        EXPECT_GT(births, 0);
        EXPECT_GT(deaths, 0);
        EXPECT_GT(grown, 0);
        EXPECT_GT(int32_t(world.biotCount), 0);
    }
}

} // namespace

} // namespace quorvane
