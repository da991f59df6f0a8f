/*
 * Narrows the search for overlapping boxes with a grid of square cells, each holding one bit per
 * population slot. begin lays the grid over the bounds and empties it, enter files a slot's box
 * under the cells it touches, and candidates joins the bits of the cells a query box touches. The
 * result may name slots whose boxes do not overlap the query, so it is a preselection and not an
 * answer. candidatesNear keeps the last result for small moves, and enter discards it.
 */
#include "world/OverlapIndex.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr int32_t smallestShift = 5; // cells of at least 32 units
// How far a box may move from the one candidatesNear was last asked for and keep its answer:
// more than the step a contact phase takes back and makes again.
constexpr int32_t reachMargin = 8;

} // namespace

void OverlapIndex::begin(const Rect& bounds) {
    // Widened to 64 bits first, since the difference of two 32-bit edges can overflow.
    const int64_t width = int64_t(bounds.right) - bounds.left + 1;
    const int64_t height = int64_t(bounds.bottom) - bounds.top + 1;
    shift_ = smallestShift;
    // (width - 1) >> shift_ is the index of the last column; the cells double in size until it is
    // below maxSide. A width of 100 at shift 5 gives 99 >> 5 = 3, so four columns. The rows then
    // raise the same shift if they need to, which keeps the cells square.
    while (shift_ < 62 && ((width - 1) >> shift_) >= maxSide) {
        ++shift_;
    }
    while (shift_ < 62 && ((height - 1) >> shift_) >= maxSide) {
        ++shift_;
    }
    originX_ = bounds.left;
    originY_ = bounds.top;
    columns_ = int32_t(std::clamp<int64_t>(((width - 1) >> shift_) + 1, 1, maxSide));
    rows_ = int32_t(std::clamp<int64_t>(((height - 1) >> shift_) + 1, 1, maxSide));
    // Cells are packed by the current columns_, so clearing columns_ * rows_ of them covers all
    // that this grid can reach.
    std::memset(cells_, 0, sizeof(uint64_t) * words * size_t(columns_ * rows_));
    std::fill(spans_, spans_ + slotCount, Span{});
    moving_ = -1;
    active_ = true;
    cacheValid_ = false;
}

int32_t OverlapIndex::column(int64_t x) const {
    // Everything left of or beyond the grid belongs to its edge cells, so that two boxes that
    // overlap always share a cell.
    return int32_t(std::clamp<int64_t>((x - originX_) >> shift_, 0, columns_ - 1));
}

int32_t OverlapIndex::row(int64_t y) const {
    return int32_t(std::clamp<int64_t>((y - originY_) >> shift_, 0, rows_ - 1));
}

OverlapIndex::Span OverlapIndex::spanOf(const Rect& box) const {
    if (box.left > box.right || box.top > box.bottom) {
        // Not a box a biot can have; it may meet anything.
        return {0, int16_t(columns_ - 1), 0, int16_t(rows_ - 1)};
    }
    return {int16_t(column(box.left)), int16_t(column(box.right)), int16_t(row(box.top)),
            int16_t(row(box.bottom))};
}

void OverlapIndex::enter(int32_t slot, const Rect& box) {
    if (!active_ || slot < 0 || slot >= slotCount) {
        return;
    }
    boxes_[slot] = box;
    // Dropped even when the span turns out unchanged below.
    cacheValid_ = false;
    const Span next = spanOf(box);
    Span& span = spans_[slot];
    if (next.left == span.left && next.right == span.right && next.top == span.top &&
        next.bottom == span.bottom) {
        return;
    }
    const uint64_t bit = uint64_t(1) << (slot & 63);
    const int32_t word = slot >> 6;
    // The old bits go before the new ones are set: the spans may share cells, and the other order
    // would wipe bits just written. Slot 70 is bit 6 of word 1.
    for (int32_t r = span.top; r <= span.bottom; ++r) {
        for (int32_t c = span.left; c <= span.right; ++c) {
            cells_[r * columns_ + c][word] &= ~bit;
        }
    }
    span = next;
    for (int32_t r = span.top; r <= span.bottom; ++r) {
        for (int32_t c = span.left; c <= span.right; ++c) {
            cells_[r * columns_ + c][word] |= bit;
        }
    }
}

void OverlapIndex::candidates(const Rect& box, uint64_t* out) const {
    std::fill(out, out + words, uint64_t(0));
    const Span span = spanOf(box);
    for (int32_t r = span.top; r <= span.bottom; ++r) {
        for (int32_t c = span.left; c <= span.right; ++c) {
            const uint64_t* cell = cells_[r * columns_ + c];
            for (int32_t k = 0; k < words; ++k) {
                out[k] |= cell[k];
            }
        }
    }
    // The moving slot is reported wherever its box was last filed.
    if (moving_ >= 0 && moving_ < slotCount) {
        out[moving_ >> 6] |= uint64_t(1) << (moving_ & 63);
    }
}

const uint64_t* OverlapIndex::candidatesNear(const Rect& box) const {
    const bool within = box.left >= reach_.left && box.right <= reach_.right &&
                        box.top >= reach_.top && box.bottom <= reach_.bottom &&
                        box.left <= box.right && box.top <= box.bottom;
    // A box from 100 to 120 is looked up as 92 to 128, so a move to 105 to 125 reuses the result
    // and one to 110 to 130 looks again. An inverted box never counts as within and gets every
    // cell.
    if (!cacheValid_ || !within) {
        reach_ = box;
        if (box.left <= box.right && box.top <= box.bottom) {
            reach_.left = int32_t(std::max<int64_t>(int64_t(box.left) - reachMargin, INT32_MIN));
            reach_.right = int32_t(std::min<int64_t>(int64_t(box.right) + reachMargin, INT32_MAX));
            reach_.top = int32_t(std::max<int64_t>(int64_t(box.top) - reachMargin, INT32_MIN));
            reach_.bottom =
                int32_t(std::min<int64_t>(int64_t(box.bottom) + reachMargin, INT32_MAX));
        }
        candidates(reach_, cached_);
        cacheValid_ = true;
    }
    // Points at the shared buffer, which the next fresh lookup overwrites.
    return cached_;
}
