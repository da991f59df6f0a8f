// The user-interface thread's cost of one presented frame on a full-HD window with 500 biots
// moving: the framebuffer's changed rectangles taken and copied into the presented image (the
// QImage's pixels in the Qt window). The marking of the frame (the simulation thread's part) is
// outside the timing; the copy of the whole picture, as after a resize, is shown for comparison.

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

namespace gdi = platform::gdi;
namespace window = platform::window;

namespace {

constexpr int32_t width = 1920;
constexpr int32_t rectCapacity = 4096; // as the Qt window presents
constexpr int32_t height = 1080;

struct Moving {
    gdi::PixelRect box;
    int32_t dx = 0;
    int32_t dy = 0;
};

struct Scene {
    gdi::Framebuffer frame{width, height};
    std::vector<uint32_t> image = std::vector<uint32_t>(size_t(width) * height);
    std::vector<Moving> moving;
    std::vector<gdi::PixelRect> taken = std::vector<gdi::PixelRect>(rectCapacity);

    explicit Scene(int32_t biots) {
        uint32_t state = 12345;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return state >> 8;
        };
        for (int32_t i = 0; i < biots; ++i) {
            const int32_t side = 10 + int32_t(next() % 41); // boxes of 10 to 50 pixels
            const int32_t x = int32_t(next() % uint32_t(width - side));
            const int32_t y = int32_t(next() % uint32_t(height - side));
            moving.push_back({{x, y, x + side + 1, y + side + 1},
                              int32_t(next() % 7) - 3,
                              int32_t(next() % 7) - 3});
        }
        (void)present(true);
    }

    // One frame of the simulation: every biot erased at its old place and shown at its new one.
    void markFrame() {
        std::lock_guard lock(frame.mutex());
        for (Moving& m : moving) {
            frame.markDirty(m.box);
            if (m.box.left + m.dx < 0 || m.box.right + m.dx > width) {
                m.dx = -m.dx;
            }
            if (m.box.top + m.dy < 0 || m.box.bottom + m.dy > height) {
                m.dy = -m.dy;
            }
            m.box = {m.box.left + m.dx, m.box.top + m.dy, m.box.right + m.dx, m.box.bottom + m.dy};
            frame.markDirty(m.box);
        }
    }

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
            Moving& m = scene.moving[next++ % scene.moving.size()];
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
