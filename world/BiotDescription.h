#pragma once
// One biot in words, a line per fact: who it is (id and parent), how old it is against the
// life span, its energy against its capacity, its stage, size class and species, its arms and
// their colours, and whether it carries a mate's genome. The paused world's tooltip shows these
// lines and `--dump` writes them beside each record, so the two always say the same.

#include <cstdint>
#include <string>

namespace quorvane {

class Biot;

struct BiotDescription {
    static constexpr int32_t lineCount = 6;
    std::string lines[lineCount];

    // The lines joined by newlines, without a trailing one.
    [[nodiscard]] std::string text() const;
};

// Reads the biot and its World's life span; changes nothing.
[[nodiscard]] BiotDescription describeBiot(const Biot& biot);

// The English name of a segment colour 0..4 ("green" .. "white"); "?" for any other.
[[nodiscard]] const char* colourName(int32_t colour);

class World;

// The biot a click at client point (x, y) would reach: of the biots whose box holds the point,
// the one whose box centre is nearest, the lowest slot among equals; null when none. The caller
// keeps the world still (paused, or the simulation thread itself).
[[nodiscard]] const Biot* biotUnder(const World& world, int32_t x, int32_t y);

} // namespace quorvane
