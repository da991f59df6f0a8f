#pragma once
// A biot's heritable description: one BodyGene of whole-body traits and ten SegmentGene records,
// one per segment position along every arm. The order in which these operations draw from the
// shared generator is part of the behaviour: a seed replays a world only if every operation
// draws exactly as many values, in exactly the order, as written here.

#include "base/RandomSource.h"

#include <cstdint>

namespace quorvane {

class ByteBuffer;

struct SegmentGene : RandomSource {
    int8_t dy = 0; // -12..12; random and mutated values -10..-2, 2..10
    int8_t dx = 0;
    uint8_t motorDelay = 0; // pause of a motor segment between pushes
    uint8_t flags = 0;      // bit 0: this position is grown on every arm
    uint8_t colors[5] = {}; // the colour 0..4 shown in each of the five colour states

    static constexpr int32_t encodedSize = 9;

    void randomize();
    void mutate(int32_t rate);
    void encode(ByteBuffer& buffer) const;
    // Reads the 9 bytes; dy or dx outside -12..12 and colours above 4 become 0.
    void decode(ByteBuffer& buffer);
};

struct BodyGene : RandomSource {
    uint8_t startState = 0;       // initial colour state of every segment, mod 5
    uint8_t colorChange = 0;      // bits 0-1: how far a colour change spreads
    uint8_t familyFight = 0;      // bit 0: parent and child fight
    uint8_t siblingFight = 0;     // bit 0: siblings fight
    uint8_t scatter = 0;          // bit 0: a newborn moves away from its parent
    uint8_t litter = 0;           // bits 0-2: offspring per birth minus one
    uint8_t symmetry = 0;         // bits 0-2: arms minus one
    uint8_t mirror = 0;           // bit 0: mirrored arm pairs (with symmetry bit 0)
    uint8_t spare = 0;            // read by nothing; drawn, mutated, mixed and stored like the rest
    uint8_t sizeClass = 0;        // 1..6: stage at full size, 1 the largest
    uint8_t species = 0;          // low 4 bits: mates within 1 modulo 16
    int16_t heading = 0;          // 0..359 degrees
    uint8_t motorPattern[8] = {}; // per arm: the beats in which its motors push

    static constexpr int32_t encodedSize = 21;

    void randomize();
    void mutate(int32_t rate);
    // Takes about half of the fields from the mate: always 12 draws.
    void mix(const BodyGene& mate);
    void encode(ByteBuffer& buffer) const;
    void decode(ByteBuffer& buffer);
};

struct Genome {
    static constexpr int32_t positions = 10;

    BodyGene body;
    SegmentGene segments[positions];

    // A random genome for a biot of a new population: segments 0..9, then the body gene.
    void randomize();
    // Fills this (the child's) genome from the parent's own genome and, when the parent carries
    // one, its mate genome (mate may be null). afterMix, when given, is called with context after
    // the body gene has been mixed with the mate's and before it is mutated.
    void inherit(const Genome& own, const Genome* mate, int32_t rate,
                 void (*afterMix)(void*) = nullptr, void* context = nullptr);
};

} // namespace quorvane
