// The whole world's speed: frames per second of the default world (20 biots to start with, on
// 1024 x 768, uncapped) and of a crowded one (500 slots in use), each run by the simulation loop
// itself on its own thread, from a fixed seed, after a warm-up; and what a frame allocates in
// steady state.
//
// A chunk of frames is run by raising the World's frame limit and resuming it; the loop holds
// itself again when it reaches the limit, as a headless run does at its end. The wall time from
// the resume to the hold is the chunk's time.
//
// Allocations are counted by this program's own operator new and by the raster's bitmap
// counters, and reported per frame: newborn and arriving biots, the biot images the display
// makes on demand (bitmapsMade, and bitmapHeapAllocs of those that took memory from the heap),
// and everything else (otherAllocs, which should be 0).

#include "base/RandomSource.h"
#include "biots/Biot.h"
#include "links/LinkManager.h"
#include "platform/gdi/Gdi.h"
#include "platform/threads/Threads.h"
#include "platform/window/HeadlessWindow.h"
#include "settings/Settings.h"
#include "shell/WorldStartup.h"
#include "tests/support/TemporaryHome.h"
#include "world/World.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

namespace quorvane {

namespace {

std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> biotAllocations{0};

void* allocate(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (size == sizeof(Biot)) {
        biotAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(alignment);
    return std::aligned_alloc(a, (size + a - 1) / a * a);
}

} // namespace

} // namespace quorvane

// These are the program's operator new and delete, so free does match what new returned.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (void* p = quorvane::allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = quorvane::allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return quorvane::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return quorvane::allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = quorvane::allocateAligned(size, alignment)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (void* p = quorvane::allocateAligned(size, alignment)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace quorvane {

namespace {

constexpr int32_t worldWidth = 1024;
constexpr int32_t worldHeight = 768;

// What a bench world differs in from the default one.
struct Shape {
    int32_t width = worldWidth;
    int32_t height = worldHeight;
    bool flickerFree = false;
    bool load = false;   // start from the population file a previous world saved
    bool ownHome = true; // a settings and data folder of its own, made and removed with it
};

// A temporary home, or none (the caller's is used).
struct MaybeHome {
    std::unique_ptr<TemporaryHome> home;
    explicit MaybeHome(bool own) : home(own ? std::make_unique<TemporaryHome>() : nullptr) {}
};

intptr_t quietProcedure(platform::window::Window&, uint32_t, uintptr_t, intptr_t) {
    return 0;
}

// A World on a headless window, started as the shell starts one, but at normal priority: an
// idle-priority thread would measure whatever else the machine is doing.
class BenchWorld {
public:
    BenchWorld(uint32_t seed, int32_t population, int32_t warmUpFrames, Shape shape = {})
        : home_(shape.ownHome), window_(shape.width, shape.height, &quietProcedure,
                                        platform::window::PlacementPolicy::Refuse) {
        {
            RandomSource first; // the first construction seeds from the clock; then ours wins
        }
        RandomSource::seed(seed);
        world_ = std::make_unique<World>(&window_, &theLinkManager());
        settings::load(*world_);
        world_->startNew = shape.load ? 0 : 1;
        world_->noFlicker = shape.flickerFree ? 1 : 0;
        world_->speed = 0;
        world_->frameLimit = warmUpFrames;
        if (population > 0) {
            world_->population = population;
        }
        world_->thread = std::make_unique<platform::threads::SimulationThread>();
        if (!world_->thread->start(simulationThreadEntry, world_.get())) {
            std::abort();
        }
        waitHeld();
    }
    ~BenchWorld() { stopWorld(world_); }
    BenchWorld(const BenchWorld&) = delete;
    BenchWorld& operator=(const BenchWorld&) = delete;

    // Runs `frames` more frames; returns their wall time in seconds.
    double advance(int32_t frames) {
        world_->frameLimit += frames;
        const auto begin = std::chrono::steady_clock::now();
        world_->resume();
        waitHeld();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }

    [[nodiscard]] World& world() { return *world_; }
    // Ends the world now (as the program does at its end).
    void stop() { stopWorld(world_); }

private:
    void waitHeld() {
        // Spins rather than sleeps, so the wake-up does not count against the frames.
        while (!(world_->paused == 1 && world_->frameCount >= world_->frameLimit)) {
            std::this_thread::yield();
        }
    }

    MaybeHome home_;
    platform::window::HeadlessWindow window_;
    std::unique_ptr<World> world_;
};

// Each iteration starts a fresh world from the seed, lets it run the warm-up frames untimed and
// times the next `frames`: every iteration does exactly the same work. Reports frames per second
// as items per second, with the population and the allocations per frame of the timed frames.
void runWorld(benchmark::State& state, uint32_t seed, int32_t population, int32_t warmUp,
              int32_t frames, Shape shape = {}) {
    int64_t timedFrames = 0;
    int64_t biotFrames = 0;
    uint64_t news = 0;
    uint64_t biots = 0;
    uint64_t bitmapsMade = 0;
    uint64_t bitmapHeapAllocations = 0;
    for (auto _ : state) {
        BenchWorld bench(seed, population, warmUp, shape);
        const uint64_t newsBefore = allocations.load();
        const uint64_t biotsBefore = biotAllocations.load();
        const platform::gdi::BitmapStats bitmapsBefore = platform::gdi::bitmapStats();
        const int32_t biotsAtStart = bench.world().biotCount;
        state.SetIterationTime(bench.advance(frames));
        const platform::gdi::BitmapStats bitmapsAfter = platform::gdi::bitmapStats();
        news += allocations.load() - newsBefore;
        biots += biotAllocations.load() - biotsBefore;
        bitmapsMade += bitmapsAfter.made - bitmapsBefore.made;
        bitmapHeapAllocations += bitmapsAfter.heapAllocations - bitmapsBefore.heapAllocations;
        biotFrames += int64_t(biotsAtStart + bench.world().biotCount) * frames / 2;
        timedFrames += frames;
    }
    const double perFrame = timedFrames > 0 ? 1.0 / double(timedFrames) : 0.0;
    state.SetItemsProcessed(timedFrames);
    state.counters["biots"] = double(biotFrames) * perFrame;
    state.counters["newBiots"] = double(biots) * perFrame;
    state.counters["bitmapsMade"] = double(bitmapsMade) * perFrame;
    state.counters["bitmapHeapAllocs"] = double(bitmapHeapAllocations) * perFrame;
    state.counters["otherAllocs"] = double(news - biots) * perFrame;
}

// The default world: 20 biots on 1024 x 768, after their first unfolding and before the first
// litters fill the world up (from seed 42 the population stays at 19 or 20 until frame 700).
void BM_DefaultWorld(benchmark::State& state) {
    runWorld(state, 42, 0, 100, 600);
}
BENCHMARK(BM_DefaultWorld)->UseManualTime()->Iterations(8)->Unit(benchmark::kMicrosecond);

// The same world later, at the level its population settles to (70 to 80 biots).
void BM_SettledWorld(benchmark::State& state) {
    runWorld(state, 42, 0, 3000, 2000);
}
BENCHMARK(BM_SettledWorld)->UseManualTime()->Iterations(4)->Unit(benchmark::kMicrosecond);

// 500 biots: the first frames, while the slots are still nearly all in use.
void BM_CrowdedWorld(benchmark::State& state) {
    runWorld(state, 7, World::slotCount, 20, 100);
}
BENCHMARK(BM_CrowdedWorld)->UseManualTime()->Iterations(8)->Unit(benchmark::kMicrosecond);

// Populations from the default to a full world, on the default size: how the frame grows with
// the number of biots at a fixed size (and so with their density).
void BM_PopulationSweep(benchmark::State& state) {
    runWorld(state, 7, int32_t(state.range(0)), 20, 100);
}
BENCHMARK(BM_PopulationSweep)
    ->Arg(20)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(500)
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// 100 biots on worlds from small to full HD: the same population at falling density.
void BM_WorldSizeSweep(benchmark::State& state) {
    runWorld(state, 7, 100, 20, 100,
             Shape{int32_t(state.range(0)), int32_t(state.range(1)), false, false, true});
}
BENCHMARK(BM_WorldSizeSweep)
    ->Args({640, 480})
    ->Args({1024, 768})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// The default world drawn flicker free: every move composed off screen.
void BM_FlickerFreeWorld(benchmark::State& state) {
    runWorld(state, 42, 0, 100, 600, Shape{worldWidth, worldHeight, true, false, true});
}
BENCHMARK(BM_FlickerFreeWorld)
    ->UseManualTime()
    ->Iterations(4)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// The narrow phase alone: every biot of a held crowded world touching every biot whose box
// meets its own, as its contact phase would, without moving. The pairs are found outside the
// timing; touching may cut segments, so each iteration starts from a fresh world.
void BM_NarrowPhaseContacts(benchmark::State& state) {
    constexpr int32_t pairCapacity = 1 << 16;
    static Biot* firsts[pairCapacity];
    static Biot* seconds[pairCapacity];
    int64_t pairs = 0;
    std::unique_ptr<BenchWorld> bench;
    for (auto _ : state) {
        state.PauseTiming();
        bench.reset();
        bench = std::make_unique<BenchWorld>(7, World::slotCount, 20);
        World& world = bench->world();
        int32_t count = 0;
        for (int32_t i = 0; i < world.highWater; ++i) {
            if (world.slots[i] == nullptr) {
                continue;
            }
            int32_t cursor = 0;
            while (Biot* other = world.nextOverlapping(world.slots[i].get(), &cursor)) {
                if (count < pairCapacity) {
                    firsts[count] = world.slots[i].get();
                    seconds[count++] = other;
                }
            }
        }
        state.ResumeTiming();
        int32_t touches = 0;
        for (int32_t k = 0; k < count; ++k) {
            int32_t px = 0;
            int32_t py = 0;
            Biot& a = *firsts[k];
            Biot& b = *seconds[k];
            touches += a.touch(b, 0, 0, px, py, a.segmentBoxes(), b.segmentBoxes());
        }
        benchmark::DoNotOptimize(touches);
        pairs += count;
    }
    bench.reset();
    state.counters["pairs"] = double(pairs) / double(state.iterations());
}
BENCHMARK(BM_NarrowPhaseContacts)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// Starting a world (a new population of the default size, its first frame run), saving a
// crowded one, and starting again from its population file.
void BM_StartUp(benchmark::State& state) {
    for (auto _ : state) {
        BenchWorld bench(42, 0, 1);
        benchmark::DoNotOptimize(bench.world().biotCount);
        state.PauseTiming();
        bench.stop();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUp)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_SaveCrowded(benchmark::State& state) {
    BenchWorld bench(7, World::slotCount, 20);
    for (auto _ : state) {
        bench.world().save();
    }
}
BENCHMARK(BM_SaveCrowded)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_LoadCrowded(benchmark::State& state) {
    TemporaryHome home; // one saved file for every iteration
    {
        BenchWorld first(7, World::slotCount, 20,
                         Shape{worldWidth, worldHeight, false, false, false});
        first.world().save();
    }
    for (auto _ : state) {
        BenchWorld bench(7, 0, 1, Shape{worldWidth, worldHeight, false, true, false});
        benchmark::DoNotOptimize(bench.world().biotCount);
        state.PauseTiming();
        bench.stop();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadCrowded)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

} // namespace

} // namespace quorvane
