#include "tests/support/WorldHarness.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace quorvane {

namespace {

using Clock = std::chrono::steady_clock;

TEST(WorldStartup, ASecondStartDoesNothingWhileAWorldRuns) {
    WorldHarness harness;
    ASSERT_TRUE(harness.start(1));
    World* first = harness.worldPointer();
    startWorld(&harness.window(), harness.worldSlot(), nullptr, 1);
    EXPECT_EQ(harness.worldPointer(), first);
}

TEST(WorldStartup, StoppingAPausedWorldEndsAtOnce) {
    WorldHarness harness;
    ASSERT_TRUE(harness.startRunning([](World& w) { w.sound = 0; }));
    harness.world().pause();
    harness.world().pause(); // twice: one resume alone would not release it
    auto started = Clock::now();
    harness.stop();
    EXPECT_EQ(harness.worldPointer(), nullptr);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
}

TEST(WorldStartup, AWorldLetGoWhileItsThreadRunsEndsTheThreadFirst) {
    // Running freely, and held at its gate: either way the World's end waits for its thread.
    for (const bool paused : {false, true}) {
        WorldHarness harness;
        ASSERT_TRUE(harness.startRunning([](World& w) { w.sound = 0; }));
        if (paused) {
            harness.world().pause();
        }
        auto started = Clock::now();
        harness.worldSlot().reset();
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(2)) << "paused " << paused;
    }
}

TEST(WorldStartup, StoppingInsideTheBeginCueEndsAtOnce) {
    // A player whose waiting cues last a minute unless the thread is asked to stop.
    class LongCue final : public platform::sound::SoundPlayer {
    public:
        void play(std::span<const uint8_t>, platform::sound::Wait wait) override {
            if (wait == platform::sound::Wait::Yes) {
                playing = true;
                platform::threads::sleepMs(60000);
            }
        }
        std::atomic<bool> playing{false};
    };
    TemporaryHome home;
    auto owned = std::make_unique<LongCue>();
    LongCue* player = owned.get();
    platform::sound::installSoundPlayer(std::move(owned));
    platform::window::HeadlessWindow window(
        640, 480,
        [](platform::window::Window&, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
    std::unique_ptr<World> world;
    startWorld(&window, world, nullptr, 1);
    ASSERT_NE(world, nullptr);
    while (!player->playing) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto started = Clock::now();
    stopWorld(world);
    EXPECT_EQ(world, nullptr);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
    platform::sound::installSoundPlayer(nullptr);
}

TEST(WorldStartup, StoppingWithoutAWorldDoesNothing) {
    std::unique_ptr<World> world;
    stopWorld(world);
    EXPECT_EQ(world, nullptr);
}

} // namespace

} // namespace quorvane
