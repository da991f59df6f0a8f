/*
 * Drives the simulation loop on its own thread and checks what each run leaves behind in the
 * world, its slots, its side queues and the recorded sound cues. Except in the stop test, a
 * harness starts the thread, runs an exact number of frames and holds it there, so a test can
 * arrange state between two calls of advance and then read the result of the very next frame.
 * Changes to slots are made under the world's lock, and changes to the side queues under the link
 * manager's lock as well, taken second.
 */
#include "biots/Biot.h"
#include "links/LinkManager.h"
#include "platform/resources/Resources.h"
#include "registry/RegistryKey.h"
#include "tests/support/WorldHarness.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace quorvane {

namespace {

using platform::resources::findResource;
using platform::sound::Wait;

// Either dimension reaching 200 makes a full run: 199 by 199 is still a preview, while 200 by 100
// and 100 by 200 are not, although both have a smaller area.
TEST(SimulationLoop, APreviewRunsSmallAndSilent) {
    struct Case {
        int32_t width, height;
        bool preview;
    };
    for (const Case& c : {Case{199, 199, true}, Case{200, 100, false}, Case{100, 200, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        WorldHarness harness(c.width, c.height);
        ASSERT_TRUE(harness.start(2));
        World& world = harness.world();
        EXPECT_EQ(int32_t(world.preview), c.preview ? 1 : 0);
        EXPECT_EQ(world.genePositions, c.preview ? 5 : 10);
        if (c.preview) {
            EXPECT_EQ(int32_t(world.population), 4);
            EXPECT_EQ(harness.sounds().count(), 0u);
        } else {
            // Must stop the test when no cue was played, because the next lines index the first
            // one. Later frames may add cues, so only the minimum is fixed.
            ASSERT_GE(harness.sounds().count(), 1u);
            EXPECT_TRUE(harness.sounds().cues()[0].is(findResource("WAVE", "BEGIN")));
            EXPECT_EQ(harness.sounds().cues()[0].wait, Wait::Yes);
        }
        EXPECT_EQ(world.right, c.width);
        EXPECT_EQ(world.bottom, c.height);
    }
}

// The counters roll what frames 1..512 counted: before frame 513 runs, or at frame 512 itself
// when the run holds there (a run of whole periods counts its last), and only once.
TEST(SimulationLoop, CountersRollIntoTheLastPeriodEvery512Frames) {
    WorldHarness harness;
    ASSERT_TRUE(harness.start(511));
    World& world = harness.world();
    // Set while the loop is held after frame 511, so frame 512 adds its own births and deaths on
    // top. That is why the rolled values are checked as at least 7 and 5.
    world.births = 7;
    world.deaths = 5;
    ASSERT_TRUE(harness.advance(1)); // held at frame 512, which ends the period
    const int32_t births = world.birthsLastPeriod;
    const int32_t deaths = world.deathsLastPeriod;
    EXPECT_GE(births, 7);
    EXPECT_GE(deaths, 5);
    EXPECT_EQ(world.births, 0);
    PeriodRow row;
    ASSERT_TRUE(world.periodSeries.latest(row));
    EXPECT_EQ(row.frame, 512);
    EXPECT_EQ(row.births, births);
    ASSERT_TRUE(harness.advance(1)); // frame 513 does not roll it again
    EXPECT_EQ(int32_t(world.birthsLastPeriod), births);
    EXPECT_EQ(int32_t(world.deathsLastPeriod), deaths);
    ASSERT_TRUE(world.periodSeries.latest(row));
    EXPECT_EQ(row.frame, 512);
}

TEST(SimulationLoop, AnEmptyUnlinkedWorldIsReseededAfterTheExtinctionCue) {
    WorldHarness harness;
    // The population set here is also the number of biots a reseed creates, which the count of 6
    // below relies on.
    ASSERT_TRUE(harness.start(1, 1, [](World& w) { w.population = 6; }));
    World& world = harness.world();
    world.lock();
    for (std::unique_ptr<Biot>& biot : world.slots) {
        biot.reset();
    }
    // The count is stored apart from the slots, so clearing the slots by hand has to be matched
    // here.
    world.biotCount = 0;
    world.unlock();
    // Drops the cues from the start of the run, so that index 0 below is the extinction cue.
    harness.sounds().clear();

    ASSERT_TRUE(harness.advance(1));
    EXPECT_EQ(int32_t(world.biotCount), 6);
    auto cues = harness.sounds().cues();
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_TRUE(cues[0].is(findResource("WAVE", "EXTINCT")));
    EXPECT_EQ(cues[0].wait, Wait::Yes);
    EXPECT_TRUE(cues[1].is(findResource("WAVE", "BEGIN")));
    // Unlike the BEGIN cue at the start of a run, the one after a reseed does not hold up the
    // loop.
    EXPECT_EQ(cues[1].wait, Wait::No);
}

TEST(SimulationLoop, AFewBiotsAreNotReseeded) {
    WorldHarness harness;
    ASSERT_TRUE(harness.start(1, 1, [](World& w) {
        w.population = 3;
        w.lifeSpan = 0;
    }));
    harness.sounds().clear();
    ASSERT_TRUE(harness.advance(3));
    // Silence is the real evidence: a reseed would play two cues, while the biot count alone could
    // not tell three survivors from three newcomers.
    EXPECT_EQ(harness.sounds().count(), 0u);
    EXPECT_LE(int32_t(harness.world().biotCount), 3);
}

TEST(SimulationLoop, AnArrivalFindingEverySlotTakenWaitsForOne) {
    WorldHarness harness;
    // No biot dies in the frames it runs (of age or of hunger): a slot freed by a death would
    // take the arrival in place of the one the test frees.
    ASSERT_TRUE(harness.start(1, 1, [](World& w) {
        w.population = 20;
        w.lifeSpan = 0;
    }));
    World& world = harness.world();
    ByteBuffer* record = new ByteBuffer(534);
    world.slots[0]->encode(*record);

    world.lock();
    for (int32_t i = 0; i < World::slotCount; ++i) {
        if (world.slots[i] == nullptr) {
            world.slots[i] = std::make_unique<Biot>(&world);
            world.slots[i]->createRandom();
        }
        // 1 << 28 is 268435456, far more energy than a biot can use up in the two frames that
        // follow.
        world.slots[i]->energy = 1 << 28;
    }
    // The slots were filled directly and not through addBiot, so the count and the high-water mark
    // are brought in line by hand.
    world.biotCount = World::slotCount;
    world.highWater = World::slotCount;
    world.links->lock();
    ASSERT_TRUE(world.leftSide.queueArrival(record));
    world.links->unlock();
    world.unlock();

    ASSERT_TRUE(harness.advance(1));
    EXPECT_EQ(world.leftSide.arrivals.count, 1); // accepted from the other world: kept
    EXPECT_LE(int32_t(world.biotCount), World::slotCount);

    world.lock();
    // Slot 7 becomes the only free one, so finding it filled after the next frame shows that the
    // waiting arrival was born there.
    world.slots[7].reset();
    world.biotCount -= 1;
    world.unlock();
    ASSERT_TRUE(harness.advance(1));
    EXPECT_EQ(world.leftSide.arrivals.count, 0);
    EXPECT_NE(world.slots[7], nullptr);
}

TEST(SimulationLoop, ABiotInAGateWhoseQueueIsFullIsTurnedBack) {
    WorldHarness harness(600, 400);
    // One biot alone, so that no contact changes its velocity in the frame it is turned back.
    ASSERT_TRUE(harness.start(1, 1, [](World& w) {
        w.population = 1;
        w.lifeSpan = 0;
    }));
    World& world = harness.world();
    ASSERT_NE(world.slots[0], nullptr);
    world.lock();
    world.links->lock();
    world.leftSide.openGate(400);
    // Five departures fill the queue, so the biot placed in the gate below cannot be accepted as a
    // sixth.
    for (int32_t i = 0; i < 5; ++i) {
        Biot* queued = new Biot(&world);
        ASSERT_TRUE(world.leftSide.queueDeparture(queued));
    }
    world.links->unlock();
    Biot* biot = world.slots[0].get();
    int32_t width = biot->right - biot->left;
    biot->moveBy(-150 - biot->left, 200 - biot->top); // wholly inside the gate area
    // The last drawn position follows the jump, so the two do not differ when the frame starts.
    biot->drawnLeft = biot->left;
    biot->drawnTop = biot->top;
    biot->velX = -1.0f;
    biot->velY = 0;
    biot->spin = 0;       // no turn, so the body is not rebuilt with its motors
    biot->motorCount = 0; // and no push this frame
    world.unlock();

    ASSERT_TRUE(harness.advance(1));
    // The same object is still in its slot: a refused departure leaves ownership with the world.
    EXPECT_EQ(world.slots[0].get(), biot);
    // Being turned back leaves the box one unit over the edge, so a biot 20 wide would end with
    // its left at -19.
    EXPECT_EQ(biot->right, 1) << "returned to the edge";
    EXPECT_EQ(biot->right - biot->left, width);
    EXPECT_GT(biot->velX, 0.0f);
    EXPECT_EQ(world.leftSide.departures.count, 5);
}

TEST(SimulationLoop, AStopDuringTheStartOfARunRunsNoFrame) {
    // A player whose waiting cue holds until the thread is asked to stop.
    class HoldingPlayer final : public platform::sound::SoundPlayer {
    public:
        void play(std::span<const uint8_t>, Wait wait) override {
            if (wait == Wait::Yes) {
                playing = true;
                while (!platform::threads::currentThreadStopRequested()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        }
        // Written by the simulation thread and polled by the test's thread, hence atomic.
        std::atomic<bool> playing{false};
    };
    TemporaryHome home;
    auto owned = std::make_unique<HoldingPlayer>();
    // Taken before ownership moves to the sound system, because the test still has to watch the
    // flag.
    HoldingPlayer* player = owned.get();
    platform::sound::installSoundPlayer(std::move(owned));
    platform::window::HeadlessWindow window(
        640, 480,
        [](platform::window::Window&, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
    World world(&window, &theLinkManager());
    world.thread = std::make_unique<platform::threads::SimulationThread>();
    platform::threads::SimulationThread& thread = *world.thread;
    ASSERT_TRUE(thread.start(simulationThreadEntry, &world));
    while (!player->playing) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Raised before the stop request. The cue returns only after that request, so the thread
    // always comes out of it into a world that is already halted.
    platform::threads::atomicIncrement(world.halted);
    thread.requestStop();
    ASSERT_EQ(thread.waitForEnd(5000), platform::threads::WaitResult::Ended);
    EXPECT_EQ(int32_t(world.frameCount), 0);
    // A new world starts with a count of 1 and the test added one, so the thread took exactly one
    // off.
    EXPECT_EQ(world.halted.load(), 1);
    for (const std::unique_ptr<Biot>& biot : world.slots) {
        EXPECT_EQ(biot, nullptr);
    }
    world.thread.reset();
    platform::sound::installSoundPlayer(nullptr);
}

TEST(SimulationLoop, NetworkingSwitchedOnWhileRunningBindsTheSocketLibrary) {
    WorldHarness harness;
    ASSERT_TRUE(harness.start(1));
    LinkManager& links = theLinkManager();
    // Establishes that the library is not bound yet, so that the relink is what binds it.
    ASSERT_FALSE(links.libraryLoaded());
    // What the network settings dialog's OK does: store the settings, then ask for a relink.
    ASSERT_TRUE(theSaverKey().writeInt("bNetwork", 1));
    links.networkEnabled = 1;
    harness.world().relinkRequested = 1;
    ASSERT_TRUE(harness.advance(1));
    EXPECT_TRUE(links.libraryLoaded());
    EXPECT_EQ(int32_t(harness.world().relinkRequested), 0);
    // The simulation thread ends before the link manager it uses is stopped. The manager is shared
    // and outlives this test, so it must not stay started.
    harness.stop();
    links.stop();
}

} // namespace

} // namespace quorvane
