#include "platform/resources/Resources.h"
#include "platform/sound/RecordingSoundPlayer.h"
#include "platform/sound/Sound.h"
#include "platform/threads/Threads.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace quorvane {

namespace {

using platform::resources::findResource;
using platform::sound::makeSdlSoundPlayer;
using platform::sound::SoundPlayer;
using platform::sound::Wait;
using Clock = std::chrono::steady_clock;

int64_t msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

struct Cue {
    const char* name;
    int64_t lengthMs;
};

const Cue cues[] = {{"BEGIN", 2260}, {"BIRTH", 590}, {"DEATH", 530},  {"EXTINCT", 1630},
                    {"FOOD", 320},   {"OLD", 720},   {"PUNISH", 200}, {"SLURP", 310}};

// A generous guard for anything that should return at once or at the end of its cue.
constexpr int64_t guardMs = 1500;

class SdlPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        player = makeSdlSoundPlayer();
        ASSERT_NE(player, nullptr);
    }

    std::unique_ptr<SoundPlayer> player;
};

TEST_F(SdlPlayer, AWaitingCueReturnsAfterAboutItsLength) {
    for (const Cue& cue : cues) {
        SCOPED_TRACE(cue.name);
        const auto wave = findResource("WAVE", cue.name);
        ASSERT_FALSE(wave.empty());
        const auto start = Clock::now();
        player->play(wave, Wait::Yes);
        const int64_t took = msSince(start);
        EXPECT_GE(took, cue.lengthMs - 20);
        EXPECT_LT(took, cue.lengthMs + guardMs);
    }
}

// A cut-off image, whose RIFF and data sizes claim more than it holds, plays what it holds.
TEST_F(SdlPlayer, AnImageCutShortPlaysTheSamplesItHolds) {
    const auto whole = findResource("WAVE", "PUNISH");
    std::vector<uint8_t> image(whole.begin(), whole.end());
    for (size_t at : {4u, 40u}) { // the RIFF size, the data size
        image[at] = image[at + 1] = image[at + 2] = image[at + 3] = 0xf0;
    }
    const auto start = Clock::now();
    player->play(image, Wait::Yes);
    const int64_t took = msSince(start);
    EXPECT_GE(took, 200 - 20);
    EXPECT_LT(took, 200 + guardMs);
}

TEST_F(SdlPlayer, CuesThatDoNotWaitReturnAtOnceAndCutEachOtherOff) {
    const auto start = Clock::now();
    for (const Cue& cue : cues) {
        player->play(findResource("WAVE", cue.name), Wait::No);
    }
    player->play(findResource("WAVE", "BEGIN"), Wait::No);
    player->play(findResource("WAVE", "BIRTH"), Wait::No);
    EXPECT_LT(msSince(start), guardMs);
}

// Until another thread's cue is on the device (a loaded machine may take its time to start it);
// false if it never comes.
bool cueStartedAfter(uint64_t before) {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (platform::sound::sdlCuesStarted() == before) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(SdlPlayer, ANewerCueEndsTheWaitOfTheOneItCutsOff) {
    const uint64_t before = platform::sound::sdlCuesStarted();
    std::thread waiter([&] { player->play(findResource("WAVE", "BEGIN"), Wait::Yes); });
    ASSERT_TRUE(cueStartedAfter(before)) << "the waiting cue never started";
    const auto cut = Clock::now();
    player->play(findResource("WAVE", "BIRTH"), Wait::No);
    waiter.join();
    EXPECT_LT(msSince(cut), 2260 - 500) << "the cut-off cue kept its caller waiting";
}

TEST_F(SdlPlayer, CuesFromTwoThreadsAtOnceAreSafe) {
    auto burst = [&] {
        for (int i = 0; i < 50; ++i) {
            player->play(findResource("WAVE", i % 2 ? "BIRTH" : "DEATH"), Wait::No);
        }
        player->play(findResource("WAVE", "PUNISH"), Wait::Yes);
    };
    const auto start = Clock::now();
    std::thread other(burst);
    burst();
    other.join();
    EXPECT_LT(msSince(start), 200 + guardMs);
}

TEST_F(SdlPlayer, AnImageItCannotReadIsSilentAndReturnsAtOnce) {
    const auto begin = findResource("WAVE", "BEGIN");
    const std::vector<uint8_t> truncated(begin.begin(), begin.begin() + 20);
    // Each a change to the canonical 44-byte header: {offset, value as little-endian bytes}.
    auto changed = [&](size_t at, std::vector<uint8_t> value) {
        std::vector<uint8_t> image(begin.begin(), begin.end());
        std::copy(value.begin(), value.end(), image.begin() + static_cast<ptrdiff_t>(at));
        return image;
    };
    const auto wrongTag = changed(20, {2});           // ADPCM without its coefficients
    const auto noChannels = changed(22, {0});         // channels
    const auto rateLow = changed(24, {100, 0, 0, 0}); // 100 Hz: a cue of three minutes
    const auto rateZero = changed(24, {0, 0, 0, 0});  // 0 Hz
    const auto noData = changed(36, {'J', 'U', 'N', 'K'});
    std::vector<uint8_t> random(4096);
    uint32_t state = 99;
    for (uint8_t& b : random) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    const std::span<const uint8_t> images[] = {truncated, wrongTag, noChannels, rateLow,
                                               rateZero,  noData,   random,     {}};
    // On a thread of its own, as a world's cues are: what SDL notes of a refused image must not
    // outlive the thread (the address sanitizer's leak check sees it).
    std::thread cues([&] {
        for (const auto& image : images) {
            SCOPED_TRACE(&image - images);
            const auto start = Clock::now();
            player->play(image, Wait::Yes);
            player->play(image, Wait::No);
            EXPECT_LT(msSince(start), 100);
        }
    });
    cues.join();
}

TEST_F(SdlPlayer, AStopRequestEndsAWaitingCueOfTheSimulationThread) {
    struct Shared {
        SoundPlayer* player;
        int64_t waited = -1;
    } shared{player.get()};
    platform::threads::SimulationThread thread;
    const uint64_t before = platform::sound::sdlCuesStarted();
    ASSERT_TRUE(thread.start(
        [](void* p) -> uint32_t {
            auto* s = static_cast<Shared*>(p);
            const auto start = Clock::now();
            s->player->play(findResource("WAVE", "BEGIN"), Wait::Yes);
            s->waited = msSince(start);
            return 0;
        },
        &shared));
    ASSERT_TRUE(cueStartedAfter(before)) << "the waiting cue never started";
    thread.requestStop();
    ASSERT_EQ(thread.waitForEnd(5000), platform::threads::WaitResult::Ended);
    EXPECT_GE(shared.waited, 0);
    EXPECT_LT(shared.waited, 2260 - 500);
}

// No device: the cues return at once, and the player says so in one line, not at every cue.
TEST(SdlPlayerWithoutDevice, StaysSilentAndSaysSoOnce) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    auto player = makeSdlSoundPlayer();
    ASSERT_NE(player, nullptr);
    testing::internal::CaptureStderr();
    const auto start = Clock::now();
    player->play(findResource("WAVE", "BEGIN"), Wait::Yes);
    player->play(findResource("WAVE", "FOOD"), Wait::Yes);
    const int64_t took = msSince(start);
    const std::string said = testing::internal::GetCapturedStderr();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_LT(took, 200);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST(ProcessSoundPlayer, IsSilentUntilAnotherIsInstalled) {
    using namespace platform::sound;
    const auto start = Clock::now();
    soundPlayer().play(findResource("WAVE", "BEGIN"), Wait::Yes);
    EXPECT_LT(msSince(start), 100);

    auto owned = std::make_unique<RecordingSoundPlayer>();
    RecordingSoundPlayer* recording = owned.get();
    installSoundPlayer(std::move(owned));
    const auto food = findResource("WAVE", "food");
    soundPlayer().play(food, Wait::Yes);
    soundPlayer().play(findResource("WAVE", "birth"), Wait::No);
    const auto played = recording->cues();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_TRUE(played[0].is(food));
    EXPECT_EQ(played[0].wait, Wait::Yes);
    EXPECT_EQ(played[1].wait, Wait::No);

    installSoundPlayer(nullptr);
    EXPECT_NE(&soundPlayer(), static_cast<SoundPlayer*>(recording));
}

} // namespace

} // namespace quorvane
