// The simulation loop: the body of the simulation thread.
//
// Each frame holds the World's lock from the arrivals to the release of the frame's drawing
// resources, so the user-interface thread can repaint, save or pause only between frames. The
// loop passes the thread's gate right after taking the lock: a pause counts its suspension while
// holding the same lock, so once pause returns no frame starts until the matching resume.
// The frame counter is raised after the gate, not before the lock, so a paused world shows the
// time of the last frame it really ran.
#include "biots/Biot.h"
#include "platform/threads/ThreadSafety.h"
#include "platform/window/Window.h"
#include "world/Crossings.h"
#include "world/World.h"
#include "world/WorldLinks.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace quorvane {

namespace {

using platform::gdi::StockBrush;
namespace threads = platform::threads;

constexpr int32_t periodMask = 511;          // counters roll and links are retried every 512 frames
constexpr uint32_t extinctionPauseMs = 1000; // the world stands empty this long before reseeding
constexpr uint32_t sparseRestMs = 1;         // per frame while fewer than four biots live
constexpr uint32_t previewRestMs = 25;       // per frame in the small preview
constexpr int32_t sparsePopulation = 4;

// Keeps the frame rate at `speed` frames per second without disturbing the loop's own sleeps.
class FramePacer {
public:
    void pace(int32_t speed) {
        using namespace std::chrono;
        auto now = steady_clock::now();
        if (speed <= 0) {
            next_ = now;
            return;
        }
        auto period = duration_cast<steady_clock::duration>(duration<double>(1.0 / speed));
        if (next_.time_since_epoch().count() == 0 || now - next_ > milliseconds(250)) {
            next_ = now; // first frame, or far behind (a long cue or a pause): start afresh
        }
        next_ += period;
        if (next_ > now) {
            auto wait = duration_cast<milliseconds>(next_ - now).count();
            if (wait > 0) {
                threads::sleepMs(static_cast<uint32_t>(wait));
            }
        }
    }

private:
    std::chrono::steady_clock::time_point next_{};
};

// The links' crossing totals, entered then exited; none for a world without links.
void crossingTotals(const WorldLinks* links, uint32_t (&totals)[2][4]) {
    std::memset(totals, 0, sizeof totals);
    if (links != nullptr) {
        links->crossingTotals(totals[0], totals[1]);
    }
}

// The world's bounds are the window's client area.
void takeBounds(World& world, const platform::gdi::PixelRect& client) {
    world.left = client.left;
    world.right = client.right;
    world.bottom = client.bottom;
    world.top = client.top;
    world.normalize();
}

// The frame's drawing contexts, for the biots to draw with: the window's and a memory context
// compatible with it, taken for one frame (or the first population) and given back at its end.
class FrameContexts {
public:
    explicit FrameContexts(World& world) : world_(world) {
        world.windowDC = world.window->getDC();
        world.memoryDC = platform::gdi::createCompatibleDC(world.windowDC);
    }
    ~FrameContexts() {
        platform::gdi::deleteDC(world_.memoryDC);
        world_.memoryDC = nullptr;
        world_.window->releaseDC(world_.windowDC);
        world_.windowDC = nullptr;
    }
    FrameContexts(const FrameContexts&) = delete;
    FrameContexts& operator=(const FrameContexts&) = delete;

private:
    World& world_;
};

} // namespace

void World::followWindow() {
    const platform::gdi::PixelRect client = window->clientRect();
    if (client.left == left && client.right == right && client.top == top &&
        client.bottom == bottom) {
        return;
    }
    takeBounds(*this, client);
    for (WorldSide* side : sides) {
        side->followWorld();
    }
    bringInside();
}

void World::bringInside() {
    for (int32_t i = 0; i < highWater; ++i) {
        if (Biot* biot = slots[i].get()) {
            moveInside(*biot);
        }
    }
}

void World::moveInside(Biot& biot) const {
    const int32_t dx = biot.right >= right ? std::max((right - 1) - biot.right, left - biot.left)
                       : biot.left < left  ? left - biot.left
                                           : 0;
    const int32_t dy = biot.bottom >= bottom ? std::max((bottom - 1) - biot.bottom, top - biot.top)
                       : biot.top < top      ? top - biot.top
                                             : 0;
    if (dx != 0 || dy != 0) {
        biot.moveBy(dx, dy);
    }
}

// The frame, phase by phase, in the order it runs them.
void World::run() {
    const platform::gdi::PixelRect client = window->clientRect();
    startRun(client);
    drawFirstPopulation(client);
    FramePacer pacer;
    while (halted.load(std::memory_order_relaxed) == 0) {
        if (!holdAtFrameLimit()) {
            break;
        }
        keepPeriod();
        if (!runFrame()) {
            break;
        }
        easeCrowding();
        pacer.pace(speed);
    }
    endRun();
}

// The start of a run: the bounds from the window, the sides, and a preview or the links.
void World::startRun(const platform::gdi::PixelRect& client) {
    takeBounds(*this, client);
    for (WorldSide* side : sides) {
        side->reset(this);
    }
    crossingTotals(links, crossingsAtStart_);
    std::memcpy(crossingsAtRow_, crossingsAtStart_, sizeof crossingsAtRow_);
    lastRowFrame_ = -1;
    genePositions = 10;

    const bool small = right - left < previewLimit && bottom - top < previewLimit;
    if (small || previewWindow != 0) {
        // A preview: it never reads or writes the population file and never links. A small one
        // also shows a small, slow world.
        if (small) {
            population = 4;
            genePositions = 5;
        }
        preview = 1;
        startNew = 1;
    } else {
        links->readSettings();
        links->start(window, this);
        links->updateListening();
    }
    {
        // A repaint on the user-interface thread reads it under the lock.
        threads::ScopedLock<World> guard(*this);
        highWater = std::clamp<int32_t>(population, 0, slotCount);
    }
    if (sound != 0 && preview == 0) {
        playSound("begin", 1);
    }
}

// The first population is drawn under the lock, so that a repaint on the user-interface thread
// never takes over the frame's drawing contexts in the middle of it.
void World::drawFirstPopulation(const platform::gdi::PixelRect& client) {
    threads::ScopedLock<World> guard(*this);
    const FrameContexts contexts(*this);
    if (windowDC != nullptr) {
        windowDC->fillRect(client, StockBrush::Black);
    }
    seedOrLoad();
    if (firstPopulationMade) {
        firstPopulationMade(*this);
    }
    crowding = 0;
    flickerFree = noFlicker;
    int32_t expected = 1;
    halted.compare_exchange_strong(expected, 0); // a stop requested meanwhile leaves it above 1
    frameCount = 0;
    periodRolledAt = -1;
}

// A headless run that has reached its last frame holds here as a pause does. False when the
// run is to end instead.
bool World::holdAtFrameLimit() {
    if (frameLimit < 0 || frameCount < frameLimit || thread == nullptr) {
        return true;
    }
    bool go = false;
    {
        threads::ScopedLock<World> guard(*this);
        // A run of whole periods ends on a roll: its last period is complete, so it counts.
        if ((frameCount & periodMask) == 0) {
            rollPeriod();
        }
        if (thread->suspend() == 0) {
            paused = 1;
        }
        go = thread->gate(criticalSection());
    }
    return go && halted.load(std::memory_order_relaxed) == 0;
}

// Period and link upkeep, before the frame's lock: a period's end rolls the counters and retries
// the links; between ends, a relink asked for by the dialog is done at once.
void World::keepPeriod() {
    if ((frameCount & periodMask) == 0) {
        rollPeriod();
        links->updateListening();
        links->connectAllSides();
    } else if (relinkRequested != 0) {
        // Networking switched on in the dialog while the world runs: bind the socket library
        // now rather than at the next run, so the new settings take effect.
        if (preview == 0 && links->networkWanted() && !links->libraryLoaded()) {
            links->start(window, this);
        }
        links->updateListening();
        links->connectAllSides();
        relinkRequested = 0;
    }
}

// The counters roll once at each period's end, whether the run goes on or holds there.
void World::rollPeriod() {
    if (periodRolledAt == frameCount) {
        return;
    }
    periodRolledAt = frameCount;
    recordPeriod();
    birthsLastPeriod = births;
    deathsLastPeriod = deaths;
    births = 0;
    deaths = 0;
}

void World::recordPeriod() {
    PeriodRow row = measurePeriod(*this, frameCount, births, deaths);
    uint32_t now[2][4];
    crossingTotals(links, now);
    for (int32_t i = 0; i < 4; ++i) {
        // The totals only grow; unsigned differences stay right across a wrap.
        row.entered[i] = int32_t(now[0][i] - crossingsAtRow_[0][i]);
        row.exited[i] = int32_t(now[1][i] - crossingsAtRow_[1][i]);
    }
    std::memcpy(crossingsAtRow_, now, sizeof crossingsAtRow_);
    if (links != nullptr) {
        threads::ScopedLock<WorldLinks> queues(*links);
        row.inPassage = links->biotsInTransit();
        for (const WorldSide* side : sides) {
            side->queuesHeld(*links);
            row.inPassage += side->departures.count + side->returns.count + side->arrivals.count;
        }
    }
    lastRowFrame_ = frameCount;
    periodSeries.record(row);
}

void World::closePeriod() {
    threads::ScopedLock<World> guard(*this);
    // A row at this frame already (the run ended on a period's roll) may still miss crossings:
    // a world that has run its last frame takes in what its links still bring while it waits for
    // their answers. The rows must add up to the run's totals, so those get a row of their own.
    uint32_t now[2][4];
    crossingTotals(links, now);
    if (frameCount != lastRowFrame_ || std::memcmp(now, crossingsAtRow_, sizeof now) != 0) {
        recordPeriod();
    }
}

void World::runCrossings(uint32_t* entered, uint32_t* exited) const {
    uint32_t now[2][4];
    crossingTotals(links, now);
    for (int32_t i = 0; i < 4; ++i) {
        entered[i] = now[0][i] - crossingsAtStart_[0][i];
        exited[i] = now[1][i] - crossingsAtStart_[1][i];
    }
}

// One frame under the World's lock, from the gate to the release of its drawing resources. False
// when the gate of a paused world says stop.
bool World::runFrame() {
    // The frame's lock, and the gate of a paused world.
    threads::ScopedLock<World> frame(*this);
    if (thread != nullptr && !thread->gate(criticalSection())) {
        return false;
    }
    followWindow();
    // The world's time, raised only once the gate has let the frame run.
    frameCount += 1;

    // The frame's drawing contexts.
    const FrameContexts contexts(*this);
    crowdingThisFrame = 0;

    // Sending work of every connection.
    links->serviceAll();

    // Arrivals and returns, side by side in index order, each queue in order.
    {
        threads::ScopedLock<WorldLinks> queues(*links);
        admitCrossings(*this);
    }

    // Every biot takes its step; a biot wholly inside an open gate leaves.
    stepAll();

    // Dying out, and the preview's slow pace.
    dieOut();
    if (preview != 0) {
        threads::sleepMs(previewRestMs); // the preview runs slowly
    }

    // The composition surface goes now; the drawing contexts, then the lock, at the return.
    releaseComposeSurface();
    return true;
}

// The biot of slot i leaves through the first open side whose gate wholly holds it: queued for
// departure, or turned back when the queue is full.
void World::departThroughGate(int32_t i) {
    const Biot* biot = slots[i].get();
    for (int32_t s = 0; s < 4; ++s) {
        // Nothing departs through a closed side, even a box shrunk to the point (0, 0) that its
        // all-zero gate would otherwise contain.
        if (sides[s]->wallCount != 4) {
            continue;
        }
        const Rect& gate = sides[s]->gate;
        if (biot->left >= gate.left && biot->right <= gate.right && biot->top >= gate.top &&
            biot->bottom <= gate.bottom) {
            departThrough(i, s);
            return;
        }
    }
}

// What departThroughGate does once side s is the one (apart, as few steps come to it).
void World::departThrough(int32_t i, int32_t s) {
    Biot* biot = slots[i].get();
    threads::ScopedLock<WorldLinks> queues(*links);
    sides[s]->queuesHeld(*links);
    if (sides[s]->queueDeparture(biot)) {
        biot->erase();
        (void)slots[i].release(); // the side's departures own it now
        biotCount -= 1;
    } else {
        biot->turnBack(s);
    }
}

// Here, by the step pass, so that it pays no call for them.
void World::stepping(int32_t slot) {
    overlapIndex_.setMoving(slot);
}

void World::stepped(int32_t slot) {
    overlapIndex_.setMoving(-1);
    if (slots[slot] != nullptr) {
        overlapIndex_.enter(slot, *slots[slot]);
    } else {
        overlapIndex_.leave(slot);
    }
}

// The step pass over the slots in order, up to highWater, which falls as the last slots empty.
void World::stepAll() {
    beginStepPass();
    for (int32_t i = 0; i < highWater; ++i) {
        Biot* biot = slots[i].get();
        if (biot == nullptr) {
            if (highWater - i == 1) {
                highWater -= 1;
            }
            continue;
        }
        stepping(i);
        if (biot->step() == 0) {
            slots[i].reset();
            biotCount -= 1;
            deaths += 1;
            stepped(i);
            continue;
        }
        departThroughGate(i);
        stepped(i); // after the gate, which may have moved it
    }
    endStepPass();
}

// Dying out: with fewer than four biots each frame rests a moment, and an empty world is reseeded
// after a pause. While a link is live an empty world waits for arrivals instead.
void World::dieOut() {
    if (biotCount >= sparsePopulation) {
        return;
    }
    if (biotCount == 0 && !links->hasLiveLink()) {
        if (sound != 0 && preview == 0) {
            playSound("extinct", 1);
        }
        threads::sleepMs(extinctionPauseMs);
        if (sound != 0 && preview == 0) {
            playSound("begin", 0);
        }
        highWater = std::clamp<int32_t>(population, 0, slotCount);
        seedOrLoad();
    }
    threads::sleepMs(sparseRestMs);
}

// Crowding pressure, after the lock: it eases by 2 a frame and rises by the frame's crowding.
void World::easeCrowding() {
    if (crowding > 0) {
        crowding -= 2;
    }
    crowding += crowdingThisFrame;
}

// The end of a run: the links closed and every biot gone.
void World::endRun() {
    links->closeAll();
    halted.store(1, std::memory_order_relaxed);
    threads::ScopedLock<World> guard(*this);
    for (std::unique_ptr<Biot>& biot : slots) {
        biot.reset();
    }
    biotCount = 0;
}

} // namespace quorvane
