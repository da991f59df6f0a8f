// One draw of the generator (amortised over its batches: every 256th draw makes a new batch)
// and one segment intersection, the two operations the biot step runs in its inner loops.

#include "base/Geometry.h"
#include "base/RandomSource.h"

#include <benchmark/benchmark.h>
#include <cstdint>

namespace quorvane {

namespace {

void BM_RandomNext(benchmark::State& state) {
    RandomSource::seed(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(RandomSource::next());
    }
}
BENCHMARK(BM_RandomNext);

LineSegment derived(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    LineSegment s(ax, ay, bx, by);
    s.deriveLine();
    return s;
}

void intersectPair(benchmark::State& state, const LineSegment& a, const LineSegment& b) {
    int32_t x = 0;
    int32_t y = 0;
    for (auto _ : state) {
        const LineSegment* pa = &a;
        const LineSegment* pb = &b;
        benchmark::DoNotOptimize(pa);
        benchmark::DoNotOptimize(pb);
        benchmark::DoNotOptimize(pa->intersect(*pb, x, y));
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
    }
}

void BM_IntersectCrossing(benchmark::State& state) {
    intersectPair(state, derived(0, 0, 100, 37), derived(10, 60, 90, -5));
}
BENCHMARK(BM_IntersectCrossing);

void BM_IntersectParallel(benchmark::State& state) {
    intersectPair(state, derived(0, 0, 100, 40), derived(0, 10, 100, 50));
}
BENCHMARK(BM_IntersectParallel);

} // namespace

} // namespace quorvane
