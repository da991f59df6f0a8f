#pragma once
// Which slots' boxes meet a rectangle, for the step pass.
//
// A biot's contact phase asks the World for every biot whose box overlaps its own; scanning all
// 500 slots for each of 500 biots is most of a crowded frame. The index cuts the world into
// narrow columns and rows and keeps, per column and per row, one bit for each slot whose box
// reaches into it: a box can only meet those in a column and a row it reaches into, which is
// the same as sharing a cell of the grid they make, at the cost of two bands a cell. It only
// narrows the search: every slot it names is still tested exactly and in slot order, so the
// answers are the ones a full scan gives, as long as the boxes it holds are the boxes the biots
// have.
//
// The simulation loop keeps it so during the step pass: it enters every slot again when the pass
// begins (only the biot taking its step moves, and only other biots' velocities change), enters
// each biot again once its step and its gate test are done, and newborns are entered as they are
// added. The biot taking its step is the one slot whose box may have moved since it was entered:
// the index always names it, and each search is given its box as it is then. The bands outlive
// the pass: most boxes stay in the same bands from one frame to the next, so entering them again
// changes nothing there.
//
// A contact phase asks again after every move it takes back, for nearly the same box: the slots
// that meet a box a few units larger are kept, in slot order, and each search tests only those.

#include "base/Geometry.h"

#include <cstdint>

namespace quorvane {

class OverlapIndex {
public:
    static constexpr int32_t slotCount = 500;
    static constexpr int32_t words = (slotCount + 63) / 64;
    static constexpr int32_t maxBands = 64; // columns, and rows, at most

    // Lays the bands over the bounds, keeping those of the last pass when they are the same;
    // the index is active from now on. Every slot is to be entered or left again before a search.
    void begin(const Rect& bounds);
    // The index is not used again until the next begin.
    void end() {
        active_ = false;
        nearValid_ = false;
    }
    [[nodiscard]] bool active() const { return active_; }

    // Slot's biot has this box now (a new biot, or one that moved). Most biots are entered
    // again with the box they were entered with, which is answered here.
    void enter(int32_t slot, const Rect& box) {
        if (active_ && slot >= 0 && slot < slotCount && left_[slot] == box.left &&
            right_[slot] == box.right && top_[slot] == box.top && bottom_[slot] == box.bottom &&
            spans_[slot].left <= spans_[slot].right) {
            return; // as it was entered
        }
        enterMoved(slot, box);
    }
    // Slot holds no biot.
    void leave(int32_t slot);
    // One past the last slot entered since the bands were last emptied: slots from here on hold
    // nothing in the index.
    [[nodiscard]] int32_t enteredLimit() const { return limit_; }
    // The slot whose biot is taking its step, or -1.
    void setMoving(int32_t slot) {
        moving_ = slot;
        nearValid_ = false;
    }
    [[nodiscard]] int32_t moving() const { return moving_; }

    // Sets in out (words words) the bit of every slot whose box may overlap the box, the slot
    // taking its step included.
    void candidates(const Rect& box, uint64_t* out) const;
    // The candidates but the slot taking its step, in slot order, for a box within a few units
    // of this one: kept from the last call while nothing
    // was entered or left since and the box lies within those few units of the one asked then.
    // Valid until the next call or change.
    struct Near {
        int32_t count = 0;
        int16_t slots[slotCount];
    };
    [[nodiscard]] const Near& nearby(const Rect& box) const {
        if (nearValid_ && box.left >= reach_.left && box.right <= reach_.right &&
            box.top >= reach_.top && box.bottom <= reach_.bottom && box.left <= box.right &&
            box.top <= box.bottom) {
            return near_;
        }
        return gatherNearby(box);
    }
    // The first slot from `from` below `last`, other than `asking`, whose box meets box
    // (inclusive bounds): the box as entered, or for the slot taking its step movingBox (which
    // it has now; without one that slot is not looked at); last when there is none.
    [[nodiscard, gnu::always_inline]] int32_t nextMeeting(const Rect& box, int32_t from,
                                                          int32_t last, int32_t asking = -1,
                                                          const Rect* movingBox = nullptr) const {
        last = last < slotCount ? last : slotCount;
        if (from >= last) {
            return last;
        }
        if (moving_ >= from && moving_ < last && moving_ != asking && movingBox != nullptr &&
            movingBox->left <= box.right && box.left <= movingBox->right &&
            movingBox->top <= box.bottom && box.top <= movingBox->bottom) {
            last = moving_; // found, unless a listed slot before it meets the box
        }
        const Near& listed = nearby(box);
        // A search usually goes on from where the last one stopped.
        int32_t k = scan_ < listed.count && listed.slots[scan_] <= from ? scan_ : 0;
        while (k < listed.count && listed.slots[k] < from) {
            ++k;
        }
        for (; k < listed.count && listed.slots[k] < last; ++k) {
            const int32_t s = listed.slots[k];
            if (left_[s] <= box.right && box.left <= right_[s] && top_[s] <= box.bottom &&
                box.top <= bottom_[s] && listed.slots[k] != asking) {
                scan_ = k;
                return listed.slots[k];
            }
        }
        return last;
    }

private:
    struct Span {
        int16_t left = 0, right = -1, top = 0, bottom = -1; // bands, inclusive; empty at first
    };
    [[nodiscard, gnu::always_inline]] inline Span spanOf(const Rect& box) const;
    const Near& gatherNearby(const Rect& box) const;
    // candidates, for candidates and gatherNearby to build in.
    [[gnu::always_inline]] inline void named(const Rect& box, uint64_t* out) const;
    void enterMoved(int32_t slot, const Rect& box);
    void mark(int32_t slot, const Span& span, bool set);
    void clear();

    // near's last answer, for a box within reach_.
    mutable bool nearValid_ = false;
    mutable Rect reach_;
    mutable Near near_;
    mutable int32_t scan_ = 0; // where in near_ the last search stopped

    bool active_ = false;
    int32_t moving_ = -1;
    int32_t shift_ = 0; // a band is 2^shift_ units across
    int32_t originX_ = 0, originY_ = 0;
    int32_t columns_ = 0, rows_ = 0;
    int32_t limit_ = 0;
    alignas(16) uint64_t columnBits_[maxBands][words] = {};
    alignas(16) uint64_t rowBits_[maxBands][words] = {};
    Span spans_[slotCount];
    // The boxes as entered, one array per edge, so that a search reads them here rather than
    // from biots scattered over the heap.
    int32_t left_[slotCount] = {};
    int32_t right_[slotCount] = {};
    int32_t top_[slotCount] = {};
    int32_t bottom_[slotCount] = {};
};

} // namespace quorvane
