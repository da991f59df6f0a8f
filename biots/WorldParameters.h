#pragma once
// The World's parameters: what the settings load and save (settings/Settings.h names each one in
// its table) and what the biots read of their world's chemistry. They are a base of the biots'
// Habitat (biots/Habitat.h), and so of the World, apart from its services (slots, counters, sound,
// ids, neighbour queries) and the state of a run, so that the seam between a biot and its world is
// explicit. Settings are relaxed atomics: the
// settings dialog writes them on the user-interface thread while the simulation thread reads.

#include "platform/threads/Relaxed.h"

#include <cstdint>

namespace quorvane {

// Colour numbers: the segment colours, their darker shades, the flash colour and black.
enum class ColourNumber : int32_t {
    green = 0,
    blue = 1,
    red = 2,
    cyan = 3,
    white = 4,
    darkGreen = 5,
    navy = 6,
    maroon = 7,
    teal = 8,
    grey = 9,
    yellow = 10,
    black = 11,
};

// A colour's number, as the pens and the per-colour tables are indexed and as a gene, a segment
// and a flash hold it.
constexpr int32_t colourNumber(ColourNumber colour) {
    return static_cast<int32_t>(colour);
}

struct WorldParameters {
    static constexpr int32_t penCount = 12;

    platform::threads::Relaxed<int32_t> startNew = 1;
    platform::threads::Relaxed<int32_t> population = 20;
    platform::threads::Relaxed<int32_t> chance = 12;
    platform::threads::Relaxed<int32_t> asexual = 3;
    int32_t contactFlash[penCount] = {
        colourNumber(ColourNumber::yellow), colourNumber(ColourNumber::blue),
        colourNumber(ColourNumber::red), colourNumber(ColourNumber::yellow),
        colourNumber(ColourNumber::yellow)};
    platform::threads::Relaxed<uint32_t> lifeSpan = 9000;
    int32_t contactEnergy[penCount][penCount] = {
        {0, 0, -4, 0, 0}, {0, 0, -1, 0, 0}, {4, -1, -2, 2, 4}, {0, 0, -2, 0, 0}, {0, 0, -4, 0, 0},
    };
    // Entry 0 is the "green" setting (solar intensity).
    platform::threads::Relaxed<int32_t> light[penCount] = {4, 0, 0, 0, 0};
    int32_t colorWeight[penCount] = {4, 2, 1, 1, 1};
    int32_t energyPerSegment = 1600;
    platform::threads::Relaxed<int32_t> sound = 1;
    platform::threads::Relaxed<int32_t> mouse = 1;
    platform::threads::Relaxed<int32_t> oneColor = 0;
    platform::threads::Relaxed<int32_t> twoColor = 0;
    platform::threads::Relaxed<int32_t> threeColor = 0;
    platform::threads::Relaxed<int32_t> parentAttack = 1;
    platform::threads::Relaxed<int32_t> siblingsAttack = 1;
    platform::threads::Relaxed<int32_t> noFlicker = 0;
    platform::threads::Relaxed<float> friction = 0.005f;
    platform::threads::Relaxed<int32_t> regenerationCost = 200;
    platform::threads::Relaxed<int32_t> regenerationTime = 7;
    char name[24] = {};
    // Frame-rate cap of the display modes: frames per second, 0 = as fast as idle time allows.
    platform::threads::Relaxed<int32_t> speed = 60;
};

} // namespace quorvane
