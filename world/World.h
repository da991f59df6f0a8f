#pragma once
// The World: the one object of a running simulation. It holds the bounds the biots live in,
// every parameter the user can set, the fixed tables of the biots' chemistry, the twelve pens,
// the four sides, the 500 population slots, the counters of the status report, the drawing
// state of the current frame, the simulation thread and the lock that keeps that thread and
// the user-interface thread apart.
//
// Locks: the World's lock guards the slots, the biots, the frame's drawing state and paused;
// the simulation thread holds it for each whole frame. The links' lock (world/WorldLinks.h) is only
// ever taken while already holding the World's lock, never the other way round. Fields read by one
// thread while another writes them (halted, paused, the settings, the status counters) are
// relaxed atomics.

#include "base/Geometry.h"
#include "base/RandomSource.h"
#include "biots/Habitat.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiHolders.h"
#include "platform/threads/Relaxed.h"
#include "platform/threads/ThreadSafety.h"
#include "platform/threads/Threads.h"
#include "world/OverlapIndex.h"
#include "world/PeriodSeries.h"
#include "world/WorldSide.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quorvane {

namespace platform::window {
class Window;
}

class Biot;
class WorldLinks;

// The World is a lock of its own (lock, unlock): the frame's lock, taken by ScopedLock. It is the
// biots' habitat (biots/Habitat.h).
class QUOR_CAPABILITY("mutex") World final : public Habitat, public RandomSource {
public:
    static constexpr int32_t slotCount = 500;
    // A window under this in both directions is a preview: it never reads or writes the
    // population file and never links.
    static constexpr int32_t previewLimit = 200; // pixels

    World(platform::window::Window* window, WorldLinks* links);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    void lock() QUOR_ACQUIRE() { lock_.enter(); }
    void unlock() QUOR_RELEASE() { lock_.leave(); }
    [[nodiscard]] platform::threads::CriticalSection& criticalSection() { return lock_; }

    // Stores the biot in the lowest free slot; 0 when all 500 are taken, counting those that
    // biots on their way through a side will take (the caller keeps it). Under the World's lock.
    [[nodiscard]] int32_t addBiot(Biot* biot) override;
    // The next biot from slot *cursor on whose box overlaps biot's (bounds inclusive). Under the
    // World's lock.
    [[nodiscard]] Biot* nextOverlapping(const Biot* biot, int32_t* cursor) override;
    // The next identifier; 0xFFFFFFFF is never handed out.
    uint32_t newBiotId() override;
    // The side's own return (WorldSide::returnBiot).
    void returnThrough(int32_t side, Biot& biot) override;

    // The simulation loop; runs on the simulation thread until halted is raised.
    void run();
    // One frame's step pass: every biot takes its step, the dead leave their slots, and a biot
    // wholly inside an open gate departs. Under the World's lock; run calls it once a frame, and
    // the fuzz targets drive it directly.
    void stepAll() QUOR_REQUIRES(this);
    // At a frame's start: when the window's size has changed, the bounds and the four sides
    // follow it and every biot outside the new bounds is moved inside.
    void followWindow() QUOR_REQUIRES(this);
    // Moves every biot whose box leaves the bounds back inside: a box wider or higher than the
    // world keeps its left or top edge on the world's.
    void bringInside() QUOR_REQUIRES(this);
    // The same for one biot: a box that passes the right or bottom edge ends one unit inside it,
    // one that passes the left or top edge on it, and one wider or higher than the world keeps
    // its left or top edge on the world's.
    void moveInside(Biot& biot) const;

    // Population file.
    void seedOrLoad() QUOR_REQUIRES(this);
    // What a save did, for a caller that reports it (the headless mode); the saver window
    // ignores it, as a save has always been silent there.
    struct SaveReport {
        bool written = false;
        std::string problem;   // why nothing was written, when something should have been
        std::string keptAside; // where the earlier file was kept before it was replaced
        // Where a damaged file was found kept already, so the one replaced was not kept again.
        std::string keptEarlier;
    };
    SaveReport save();

    // Sound cues by resource name ("begin", "birth", ...), found without regard to case.
    void playSound(const char* name, int32_t wait) override;

    // Pause and mouse, on the user-interface thread.
    void pause();
    void resume();
    int32_t togglePause();
    void feedOrPunish(int32_t x, int32_t y, int32_t mode);
    // The biot a click at (x, y) reaches: the first slot whose centre is nearest, within its box.
    // Under the World's lock, or while the world is paused (its thread held at the gate), which
    // the analysis cannot see: it is not checked.
    [[nodiscard]] Biot* biotNearest(int32_t x, int32_t y) const QUOR_NO_THREAD_SAFETY_ANALYSIS;

    // Display.
    platform::gdi::DeviceContext* composeSurface(int32_t width, int32_t height) override;
    void releaseComposeSurface();
    void redraw(platform::gdi::DeviceContext* paintDC, const platform::gdi::PixelRect& paintRect)
        QUOR_REQUIRES(this);

    // The edge length of a side: the height for sides 0 and 1, the width for 2 and 3.
    [[nodiscard]] int32_t edgeLength(int32_t side) const;

    // The state of a run; what the biots read and count (parameters, pens, counters) is the
    // Habitat's. Fields: the sides, the run's counters and flags, the thread and window it runs in,
    // the links, the last period's counts, the composition surface and the slots.
    LeftSide leftSide;
    RightSide rightSide;
    TopSide topSide;
    BottomSide bottomSide;
    int32_t highWater QUOR_GUARDED_BY(this) = 20;
    platform::threads::Relaxed<int32_t> biotCount = 0;
    uint32_t idCounter = 0;
    platform::threads::Relaxed<int32_t> frameCount = 0;
    std::atomic<int32_t> halted{1};
    platform::threads::Relaxed<int32_t> preview = 0;
    // Set by the shell before the run: the window was handed over by another program (a settings
    // program's preview), so the world is a preview whatever its size.
    int32_t previewWindow = 0;
    // Made by the shell's startWorld, ended by its stopWorld (or by the World's end, should a
    // thread still run then).
    std::unique_ptr<platform::threads::SimulationThread> thread;
    platform::window::Window* window = nullptr;
    WorldSide* sides[4] = {&leftSide, &rightSide, &topSide, &bottomSide};
    WorldLinks* links = nullptr;
    platform::threads::Relaxed<int32_t> deathsLastPeriod = 0;
    platform::threads::Relaxed<int32_t> birthsLastPeriod = 0;
    platform::threads::Relaxed<int32_t> relinkRequested = 0;
    int32_t composeWidth = 0;
    int32_t composeHeight = 0;
    platform::gdi::DeviceContext* composeDC = nullptr;
    platform::gdi::Bitmap* composeBitmap = nullptr;
    platform::gdi::Bitmap* composeOriginal = nullptr;
    // The biots of the world, each owned by its slot.
    std::unique_ptr<Biot> slots[slotCount] QUOR_GUARDED_BY(this);
    platform::threads::Relaxed<int32_t> paused = 0;

    // Where the population file lives: the system directory's "quor31.dat". Found once, when
    // the world is made; everything that reads, writes or erases this user's file takes it from
    // here.
    std::string populationPath;
    // Set by a load that found a file it could use only in part or not at all: the next save
    // first keeps that file aside as populationPath + ".bad".
    bool keepAsideBeforeSave = false;
    // What the load of this run found wrong with the file, for the headless mode; empty when
    // nothing was.
    std::string loadProblem;
    // Headless runs: after this many frames the loop holds itself at its gate, as if paused,
    // so that the caller can save, take a picture and read the counters. Negative: no limit.
    int32_t frameLimit = -1;
    // Set by the shell before the run: called once the first population of the run has been
    // made, on the simulation thread under the World's lock, before the first frame (the biots
    // of biot files given at the start are added there).
    std::function<void(World&)> firstPopulationMade;
    // One row per period of 512 frames, recorded when the counters roll (world/PeriodSeries.h).
    PeriodSeries periodSeries;
    // At the end of a headless run, while the world is held (at its frame limit or paused): the
    // frames since the last roll become one more, shorter row, so that the rows add up to the
    // whole run. Nothing when neither a frame nor a crossing has come since the last row. The
    // status counters do not roll.
    void closePeriod();
    // Biots that came in and left through each side since this run started, in side-index
    // order.
    void runCrossings(uint32_t* entered, uint32_t* exited) const;

private:
    // The phases of run, in the order a run and each frame take them (world/SimulationLoop.cpp).
    void startRun(const platform::gdi::PixelRect& client);
    void drawFirstPopulation(const platform::gdi::PixelRect& client);
    [[nodiscard]] bool holdAtFrameLimit();
    void keepPeriod();
    void rollPeriod();
    // The row of the period that ends now, with the crossings since the last row.
    void recordPeriod();
    [[nodiscard]] bool runFrame();
    void departThroughGate(int32_t slot) QUOR_REQUIRES(this);
    [[gnu::noinline]] void departThrough(int32_t slot, int32_t side) QUOR_REQUIRES(this);
    void dieOut() QUOR_REQUIRES(this);
    void easeCrowding();
    void endRun();
    // addBiot's search, once the world has room.
    int32_t takeFreeSlot(Biot* biot) QUOR_REQUIRES(this);
    // The biots reach addBiot and nextOverlapping in their step (a birth, a collision) through
    // their own pointer to the World, a name the analysis cannot tie to the lock that stepAll
    // holds, and a load or an addition holds it too: these two say that it is held.
    void heldByCaller() const QUOR_ASSERT_CAPABILITY(this) {}

    // The step pass keeps the overlap index: begun before the first step, told which slot takes
    // its step and when it is done with it (gate included), ended after the last.
    void beginStepPass() QUOR_REQUIRES(this);
    void stepping(int32_t slot) QUOR_REQUIRES(this);
    void stepped(int32_t slot) QUOR_REQUIRES(this);
    void endStepPass() QUOR_REQUIRES(this);

    platform::threads::CriticalSection lock_;
    // The frame count at which the counters last rolled (-1: not yet in this run).
    int32_t periodRolledAt = -1;
    // The links' crossing totals when the run started and at the last row, entered then exited,
    // and the frame of the last row (-1 before the first).
    uint32_t crossingsAtStart_[2][4] = {};
    uint32_t crossingsAtRow_[2][4] = {};
    int32_t lastRowFrame_ = -1;
    // Narrows nextOverlapping's search during the step pass of a crowded world (see
    // world/OverlapIndex.h).
    OverlapIndex overlapIndex_ QUOR_GUARDED_BY(this);
};

} // namespace quorvane
