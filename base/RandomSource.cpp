// The generator is ISAAC with a 256-word state. Our own seeding stretches one 32-bit seed into
// the 256 words of seed material with x -> x * (x + 1); ISAAC's initialisation then scrambles
// them into its memory and makes the first batch. Draws hand out each batch from the top down.

#include "base/RandomSource.h"

#include "platform/threads/Threads.h"

namespace quorvane {

namespace {

constexpr int32_t batchSize = 256;
constexpr uint32_t goldenRatio = 0x9E3779B9u;

// ISAAC's scramble of its eight working words.
inline void scramble(uint32_t h[8]) {
    h[0] ^= h[1] << 11;
    h[3] += h[0];
    h[1] += h[2];
    h[1] ^= h[2] >> 2;
    h[4] += h[1];
    h[2] += h[3];
    h[2] ^= h[3] << 8;
    h[5] += h[2];
    h[3] += h[4];
    h[3] ^= h[4] >> 16;
    h[6] += h[3];
    h[4] += h[5];
    h[4] ^= h[5] << 10;
    h[7] += h[4];
    h[5] += h[6];
    h[5] ^= h[6] >> 4;
    h[0] += h[5];
    h[6] += h[7];
    h[6] ^= h[7] << 8;
    h[1] += h[6];
    h[7] += h[0];
    h[7] ^= h[0] >> 9;
    h[2] += h[7];
    h[0] += h[1];
}

// Adds src[i..i+7] into h, scrambles, and stores h into memory[i..i+7], for every block of 8.
inline void scatterPass(uint32_t h[8], const uint32_t* src, uint32_t* memory) {
    for (int32_t i = 0; i < batchSize; i += 8) {
        for (int32_t k = 0; k < 8; ++k) {
            h[k] += src[i + k];
        }
        scramble(h);
        for (int32_t k = 0; k < 8; ++k) {
            memory[i + k] = h[k];
        }
    }
}

} // namespace

RandomSource::RandomSource() {
    if (!state.seeded) {
        seed(platform::threads::tickCount());
    }
}

void RandomSource::seed(uint32_t value) {
    State& s = state;
    s.seeded = true; // a seed given before the first construction is kept
    s.results[0] = value;
    s.lastSeed = value;
    for (int32_t i = 0; i < batchSize - 1; ++i) {
        s.results[i + 1] = s.results[i] * (s.results[i] + 1u);
    }

    s.a = s.b = s.c = 0;
    uint32_t h[8];
    for (uint32_t& word : h) {
        word = goldenRatio;
    }
    for (int32_t i = 0; i < 4; ++i) {
        scramble(h);
    }
    scatterPass(h, s.results, s.memory);
    scatterPass(h, s.memory, s.memory);

    generateBatch();
    s.count = batchSize;
}

void RandomSource::generateBatch() {
    State& s = state;
    uint32_t* m = s.memory;
    s.c += 1;
    uint32_t xb = s.b + s.c;
    uint32_t xa = s.a;
    for (int32_t i = 0; i < batchSize; i += 4) {
        // The four shifts of the accumulator cycle with i mod 4.
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t j = i + k;
            const uint32_t x = m[j];
            switch (k) {
            case 0:
                xa ^= xa << 13;
                break;
            case 1:
                xa ^= xa >> 6;
                break;
            case 2:
                xa ^= xa << 2;
                break;
            case 3:
                xa ^= xa >> 16;
                break;
            }
            xa += m[(j + 128) & 255];
            const uint32_t y = m[(x >> 2) & 255] + xa + xb;
            m[j] = y;
            xb = m[(y >> 10) & 255] + x;
            s.results[j] = xb;
        }
    }
    s.a = xa;
    s.b = xb;
}

} // namespace quorvane
