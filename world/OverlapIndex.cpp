#include "world/OverlapIndex.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int32_t smallestShift = 5; // cells of at least 32 units
// How far a box may move from the one candidatesNear was last asked for and keep its answer:
// more than the step a contact phase takes back and makes again.
constexpr int32_t reachMargin = 8;

} // namespace

void OverlapIndex::begin(const Rect& bounds, bool gridded) {
    moving_ = -1;
    active_ = true;
    cacheValid_ = false;
    gridded_ = gridded;
    if (!gridded) {
        return;
    }
    const int64_t width = int64_t(bounds.right) - bounds.left + 1;
    const int64_t height = int64_t(bounds.bottom) - bounds.top + 1;
    shift_ = smallestShift;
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
    std::memset(cells_, 0, sizeof(uint64_t) * words * size_t(columns_ * rows_));
    std::fill(spans_, spans_ + slotCount, Span{});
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
    left_[slot] = box.left;
    right_[slot] = box.right;
    top_[slot] = box.top;
    bottom_[slot] = box.bottom;
    cacheValid_ = false;
    if (!gridded_) {
        return;
    }
    const Span next = spanOf(box);
    Span& span = spans_[slot];
    if (next.left == span.left && next.right == span.right && next.top == span.top &&
        next.bottom == span.bottom) {
        return;
    }
    const uint64_t bit = uint64_t(1) << (slot & 63);
    const int32_t word = slot >> 6;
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
    if (moving_ >= 0 && moving_ < slotCount) {
        out[moving_ >> 6] |= uint64_t(1) << (moving_ & 63);
    }
}

const uint64_t* OverlapIndex::candidatesNear(const Rect& box) const {
    const bool within = box.left >= reach_.left && box.right <= reach_.right &&
                        box.top >= reach_.top && box.bottom <= reach_.bottom &&
                        box.left <= box.right && box.top <= box.bottom;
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
    return cached_;
}

void OverlapIndex::refreshMoving(const Rect& box) {
    if (active_ && moving_ >= 0 && moving_ < slotCount) {
        left_[moving_] = box.left;
        right_[moving_] = box.right;
        top_[moving_] = box.top;
        bottom_[moving_] = box.bottom;
    }
}

int32_t OverlapIndex::nextMeeting(const Rect& box, int32_t from, int32_t last) const {
    last = std::min(last, slotCount);
    if (from >= last) {
        return last;
    }
    const auto meets = [this, &box](int32_t s) {
        return left_[s] <= box.right && box.left <= right_[s] && top_[s] <= box.bottom &&
               box.top <= bottom_[s];
    };
    if (gridded_) {
        // The few slots the grid names, each tested on its own.
        const uint64_t* named = candidatesNear(box);
        for (int32_t word = from >> 6; word << 6 < last; ++word) {
            uint64_t bits = named[word];
            if (word == from >> 6) {
                bits &= ~uint64_t(0) << (from & 63);
            }
            for (; bits != 0; bits &= bits - 1) {
                const int32_t s = (word << 6) + std::countr_zero(bits);
                if (s >= last) {
                    return last;
                }
                if (meets(s)) {
                    return s;
                }
            }
        }
        return last;
    }
    // Every slot, four boxes at a time from the group that holds `from`; a box misses when it
    // lies wholly to one side.
#if defined(__SSE2__)
    const __m128i left = _mm_set1_epi32(box.left), right = _mm_set1_epi32(box.right);
    const __m128i top = _mm_set1_epi32(box.top), bottom = _mm_set1_epi32(box.bottom);
#endif
    for (int32_t base = from & ~3; base < last; base += 4) {
        uint32_t hits = 0;
#if defined(__SSE2__)
        const auto load = [base](const int32_t* edge) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(edge + base));
        };
        const __m128i miss = _mm_or_si128(
            _mm_or_si128(_mm_cmpgt_epi32(load(left_), right), _mm_cmpgt_epi32(left, load(right_))),
            _mm_or_si128(_mm_cmpgt_epi32(load(top_), bottom), _mm_cmpgt_epi32(top, load(bottom_))));
        hits = ~uint32_t(_mm_movemask_ps(_mm_castsi128_ps(miss))) & 0xFu;
#else
        for (int32_t k = 0; k < 4; ++k) {
            hits |= uint32_t(meets(base + k)) << k;
        }
#endif
        if (base < from) {
            hits &= ~0u << (from - base);
        }
        if (hits != 0) {
            const int32_t s = base + std::countr_zero(hits);
            return s < last ? s : last;
        }
    }
    return last;
}
