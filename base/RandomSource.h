#pragma once
// The one process-wide ISAAC generator (256-word state) behind every random decision of the
// simulation. RandomSource carries no data: World, Biot and the gene records derive from it only
// to reach the shared state, so the same seed replays the same world as long as every consumer
// draws exactly as its rules say.

#include <cstdint>

namespace quorvane {

class RandomSource {
public:
    // Seeds the shared generator from the millisecond tick count the first time any
    // RandomSource is built in the process, unless it was seeded already; later constructions
    // change nothing.
    RandomSource();

    // Re-seeds the generator; the state is rebuilt from the value alone.
    static void seed(uint32_t value);

    // One draw. A counter decrement and an array read; every 256th draw makes a new batch.
    static uint32_t next() {
        State& s = state;
        if (s.count == 0) {
            generateBatch();
            s.count = 255;
            return s.results[255];
        }
        --s.count;
        return s.results[s.count];
    }

    // The value most recently given to seed.
    static uint32_t lastSeed() { return state.lastSeed; }

    // Draws made since the last seeding, derived from the batch counter and the batch cursor,
    // so counting costs nothing. Tests use it to check how many values an operation draws.
    static uint64_t drawsSinceSeed() {
        return static_cast<uint64_t>(state.c) * 256u - static_cast<uint64_t>(state.count);
    }

private:
    struct State {
        int32_t count = 0; // results not yet handed out
        uint32_t results[256] = {};
        uint32_t lastSeed = 0;
        uint32_t memory[256] = {};
        uint32_t a = 0, b = 0, c = 0;
        bool seeded = false; // set by any seeding, the clock's or a given one
    };

    static void generateBatch();

    static State state;
};

// Defined after the class: State's member initialisers are only usable once the class is complete.
inline RandomSource::State RandomSource::state{};

} // namespace quorvane
