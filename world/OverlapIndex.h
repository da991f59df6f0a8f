#pragma once
// Which slots' boxes may reach into a rectangle, for the step pass of a crowded world.
//
// A biot's contact phase asks the World for every biot whose box overlaps its own; scanning all
// 500 slots for each of 500 biots is most of a crowded frame. The index lays a coarse grid over
// the world and keeps, per cell, one bit for each slot whose box reaches into the cell. It only
// narrows the search: every slot it names is still tested exactly and in slot order, so the
// answers are the ones a full scan gives, as long as the boxes it holds are the boxes the biots
// have.
//
// The simulation loop keeps it so during the step pass: it builds it when the pass begins
// (only the biot taking its step moves, and only other biots' velocities change), enters each
// biot again once its step and its gate test are done, and newborns are entered as they are
// added. The biot taking its step is the one slot whose box may have moved since it was
// entered: the grid always names it, and its box is given again before each search.
//
// The boxes are kept side by side, one array per edge, so that a search tests four of them at
// once; a world of few biots has no grid and a search tests every slot's box that way.

#include "base/Geometry.h"

#include <cstdint>

class OverlapIndex {
public:
    static constexpr int32_t slotCount = 500;
    static constexpr int32_t words = (slotCount + 63) / 64;
    static constexpr int32_t maxSide = 16; // cells along each side of the grid at most

    // Empties the index and lays its grid over the bounds (without one, every slot is a
    // candidate); the index is active from now on.
    void begin(const Rect& bounds, bool gridded = true);
    // The index is not used again until the next begin.
    void end() {
        active_ = false;
        cacheValid_ = false;
    }
    [[nodiscard]] bool active() const { return active_; }

    // Slot's biot has this box now (a new biot, or one that moved).
    void enter(int32_t slot, const Rect& box);
    // The box of the slot taking its step as it is now, for the searches; its cells stay as
    // they were entered (the grid names it anyway).
    void refreshMoving(const Rect& box);
    // The slot whose biot is taking its step, or -1.
    void setMoving(int32_t slot) {
        moving_ = slot;
        cacheValid_ = false;
    }

    // Sets in out (words words) the bit of every slot whose box may overlap the box, the slot
    // taking its step included.
    void candidates(const Rect& box, uint64_t* out) const;
    // candidates for the box, kept from the last call while nothing was entered or moved since
    // and the box lies within a few units of the one asked then: a contact phase asks again
    // after every move it takes back, for the same cells. Valid until the next call or change.
    [[nodiscard]] const uint64_t* candidatesNear(const Rect& box) const;
    [[nodiscard]] int32_t moving() const { return moving_; }
    // The first slot from `from` below `last` whose box as entered meets box (inclusive
    // bounds), among those the grid names for it; last when there is none.
    [[nodiscard]] int32_t nextMeeting(const Rect& box, int32_t from, int32_t last) const;

private:
    struct Span {
        int16_t left = 0, right = -1, top = 0, bottom = -1; // cells, inclusive; empty at first
    };
    [[nodiscard]] Span spanOf(const Rect& box) const;
    [[nodiscard]] int32_t column(int64_t x) const;
    [[nodiscard]] int32_t row(int64_t y) const;

    // candidatesNear's last answer: the bits of every slot that may meet a box within reach_.
    mutable bool cacheValid_ = false;
    mutable Rect reach_;
    mutable uint64_t cached_[words] = {};

    bool active_ = false;
    bool gridded_ = true;
    int32_t moving_ = -1;
    int32_t shift_ = 0; // a cell is 2^shift_ units on each side
    int64_t originX_ = 0, originY_ = 0;
    int32_t columns_ = 1, rows_ = 1;
    uint64_t cells_[maxSide * maxSide][words] = {};
    Span spans_[slotCount];
    // The boxes as entered, one array per edge, so that a search reads them here rather than
    // from biots scattered over the heap, four at a time.
    static_assert(slotCount % 4 == 0, "whole groups of four boxes");
    alignas(16) int32_t left_[slotCount] = {};
    alignas(16) int32_t right_[slotCount] = {};
    alignas(16) int32_t top_[slotCount] = {};
    alignas(16) int32_t bottom_[slotCount] = {};
};
