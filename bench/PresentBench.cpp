// The user-interface thread's cost of one presented frame on a full-HD window with 500 biots
// moving: the framebuffer's changed rectangles taken and copied into the presented image (the
// QImage's pixels in the Qt window). The marking of the frame (the simulation thread's part) is
// outside the timing; the copy of the whole picture, as after a resize, is shown for comparison.

#include "bench/MovingBoxes.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/FramePresenter.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvane {

namespace gdi = platform::gdi;
namespace window = platform::window;

namespace {

constexpr int32_t width = MovingBoxes::width;
constexpr int32_t height = MovingBoxes::height;
constexpr int32_t rectCapacity = 4096; // as the Qt window presents

struct Scene {
    gdi::Framebuffer frame{width, height};
    std::vector<uint32_t> image = std::vector<uint32_t>(size_t(width) * height);
    MovingBoxes boxes;
    std::vector<gdi::PixelRect> taken = std::vector<gdi::PixelRect>(rectCapacity);

    explicit Scene(int32_t biots) : boxes(biots) { (void)present(true); }

    void markFrame() { boxes.markFrame(frame); }

    int32_t present(bool whole) {
        const window::PresentTarget target{image.data(), width, height, width};
        return window::presentChanges(frame, target, whole, taken.data(), rectCapacity);
    }
};

// The argument is the number of biots: the default population, and a full world.
void BM_PresentFrame(benchmark::State& state) {
    Scene scene(static_cast<int32_t>(state.range(0)));
    int64_t pixels = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scene.markFrame();
        state.ResumeTiming();
        const int32_t count = scene.present(false);
        benchmark::DoNotOptimize(scene.image.data());
        for (int32_t i = 0; i < count; ++i) {
            const gdi::PixelRect& r = scene.taken[size_t(i)];
            pixels += int64_t(r.right - r.left) * (r.bottom - r.top);
        }
    }
    state.counters["pixels/frame"] =
        benchmark::Counter(double(pixels) / double(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PresentFrame)->Arg(20)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_PresentWholeFrame(benchmark::State& state) {
    Scene scene(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.present(true));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PresentWholeFrame)->Unit(benchmark::kMicrosecond);

// How long the simulation thread waits for the framebuffer's lock while presents run: a
// thread marks the biots' moves one at a time under the lock, as the simulation's drawing
// does, and times each wait, while this one presents as fast as it can. The median, the 99th
// percentile and the longest wait are reported (the longest includes being descheduled).
void BM_PresentLockWait(benchmark::State& state) {
    Scene scene(static_cast<int32_t>(state.range(0)));
    std::atomic<bool> running{true};
    std::vector<double> waits;
    waits.reserve(1 << 20);
    std::thread simulation([&] {
        size_t next = 0;
        while (running.load(std::memory_order_relaxed)) {
            const auto begin = std::chrono::steady_clock::now();
            std::lock_guard lock(scene.frame.mutex());
            const auto end = std::chrono::steady_clock::now();
            MovingBoxes::Moving& m = scene.boxes.moving[next++ % scene.boxes.moving.size()];
            scene.frame.markDirty(m.box);
            m.box = {m.box.left ^ 1, m.box.top, m.box.right ^ 1, m.box.bottom};
            scene.frame.markDirty(m.box);
            if (waits.size() < waits.capacity()) {
                waits.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
            }
        }
    });
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.present(false));
    }
    running = false;
    simulation.join();
    std::sort(waits.begin(), waits.end());
    const auto at = [&waits](double q) {
        return waits.empty() ? 0.0 : waits[size_t(q * double(waits.size() - 1))];
    };
    state.counters["waitMedian_us"] = at(0.5);
    state.counters["wait99_us"] = at(0.99);
    state.counters["waitLongest_us"] = at(1.0);
}
BENCHMARK(BM_PresentLockWait)
    ->Arg(20)
    ->Arg(500)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace quorvane
