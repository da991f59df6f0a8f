#include "biots/Biot.h"
#include "platform/resources/Resources.h"
#include "tests/support/WorldHarness.h"

#include <chrono>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

namespace quorvane {

namespace {

using platform::resources::findResource;

TEST(PauseAndMouse, TogglePauseTwiceLeavesTheWorldRunning) {
    WorldHarness harness;
    ASSERT_TRUE(harness.startRunning([](World& w) { w.sound = 0; }));
    World& world = harness.world();
    while (world.frameCount < 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(world.togglePause(), 1);
    EXPECT_EQ(int32_t(world.paused), 1);
    int32_t frozen = world.frameCount;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(int32_t(world.frameCount), frozen) << "no frame runs while paused";

    world.pause(); // nested: a mouse action inside a menu pause
    world.resume();
    EXPECT_EQ(int32_t(world.paused), 1);
    EXPECT_EQ(int32_t(world.frameCount), frozen);

    EXPECT_EQ(world.togglePause(), 0);
    EXPECT_EQ(int32_t(world.paused), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (world.frameCount == frozen && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(int32_t(world.frameCount), frozen);
}

class MouseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(harness.start(0, 1, [](World& w) { w.population = 2; }));
        World& world = harness.world();
        a = world.slots[0].get();
        b = world.slots[1].get();
        place(a, 100, 100);
        place(b, 300, 300);
        harness.sounds().clear();
    }
    static void place(Biot* biot, int32_t left, int32_t top) {
        biot->moveBy(left - biot->left, top - biot->top);
    }
    static int32_t centreX(const Biot* biot) { return (biot->left + biot->right) >> 1; }
    static int32_t centreY(const Biot* biot) { return (biot->bottom + biot->top) >> 1; }

    WorldHarness harness;
    Biot* a = nullptr;
    Biot* b = nullptr;
};

TEST_F(MouseTest, PunishAgesTheBiotOrTakesItsEnergyWhenBiotsLiveForever) {
    World& world = harness.world();
    a->age = 100;
    world.feedOrPunish(centreX(a), centreY(a), 0);
    EXPECT_EQ(a->age, 200100u);
    EXPECT_EQ(a->flash, 10);
    ASSERT_EQ(harness.sounds().count(), 1u);
    EXPECT_TRUE(harness.sounds().cues()[0].is(findResource("WAVE", "PUNISH")));
    EXPECT_EQ(harness.sounds().cues()[0].wait, platform::sound::Wait::Yes);

    world.lifeSpan = 0;
    b->energy = 5000;
    b->capacity = 3200;
    uint32_t age = b->age;
    world.feedOrPunish(centreX(b), centreY(b), 0);
    EXPECT_EQ(b->energy, 1800);
    EXPECT_EQ(b->age, age);
    EXPECT_EQ(b->flash, 10);
}

TEST_F(MouseTest, FeedAddsCapacityEvenPastIt) {
    World& world = harness.world();
    a->energy = a->capacity;
    a->flash = -1;
    world.feedOrPunish(centreX(a), centreY(a), 2);
    EXPECT_EQ(a->energy, 2 * a->capacity);
    EXPECT_EQ(a->flash, 0);
    EXPECT_TRUE(harness.sounds().cues().at(0).is(findResource("WAVE", "FOOD")));
}

TEST_F(MouseTest, FeedingAndPunishingStopAtTheEndsOfTheEnergyRange) {
    World& world = harness.world();
    a->energy = std::numeric_limits<int32_t>::max() - 10;
    a->capacity = 3200;
    world.feedOrPunish(centreX(a), centreY(a), 2);
    EXPECT_EQ(a->energy, std::numeric_limits<int32_t>::max()) << "a rich biot stays rich";

    world.lifeSpan = 0;
    b->energy = std::numeric_limits<int32_t>::min() + 10;
    b->capacity = 3200;
    world.feedOrPunish(centreX(b), centreY(b), 0);
    EXPECT_EQ(b->energy, std::numeric_limits<int32_t>::min());
}

TEST_F(MouseTest, TheNearestCentreWinsAndATieGoesToTheLowerSlot) {
    World& world = harness.world();
    auto setBox = [](Biot* biot, int32_t left, int32_t top, int32_t size) {
        biot->left = left;
        biot->right = left + size;
        biot->top = top;
        biot->bottom = top + size;
    };
    // Two 20-pixel boxes laid over each other, b four pixels to the right: centres 110 and 114.
    setBox(a, 100, 100, 20);
    setBox(b, 104, 100, 20);
    // A feed adds the biot's capacity, which a random genome may leave at 0: a fed biot would
    // then look unfed.
    a->capacity = b->capacity = 3200;
    a->energy = b->energy = 1000;
    world.feedOrPunish(113, 110, 2);
    EXPECT_EQ(a->energy, 1000);
    EXPECT_GT(b->energy, 1000) << "b's centre is nearer";

    a->energy = b->energy = 1000;
    world.feedOrPunish(112, 110, 2);
    EXPECT_GT(a->energy, 1000) << "equal distance: the lower slot";
    EXPECT_EQ(b->energy, 1000);

    a->energy = b->energy = 1000;
    world.feedOrPunish(50, 50, 2);
    EXPECT_EQ(a->energy, 1000) << "a click outside every box changes nothing";
    EXPECT_EQ(b->energy, 1000);
    EXPECT_EQ(harness.sounds().count(), 2u);
    EXPECT_EQ(int32_t(world.paused), 1) << "the held world stays held";
}

} // namespace

} // namespace quorvane
