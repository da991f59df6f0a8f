#include "world/OverlapIndex.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane {

namespace {

constexpr int32_t smallestShift = 4; // bands of at least 16 units
// How far a box may move from the one near was last asked for and keep its answer: more than
// the step a contact phase takes back and makes again.
constexpr int32_t reachMargin = 8;

int32_t widened(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

void OverlapIndex::begin(const Rect& bounds) {
    moving_ = -1;
    active_ = true;
    nearValid_ = false;
    const int64_t width = int64_t(bounds.right) - bounds.left + 1;
    const int64_t height = int64_t(bounds.bottom) - bounds.top + 1;
    int32_t shift = smallestShift;
    while (shift < 62 && ((std::max(width, height) - 1) >> shift) >= maxBands) {
        ++shift;
    }
    const int32_t columns = int32_t(std::clamp<int64_t>(((width - 1) >> shift) + 1, 1, maxBands));
    const int32_t rows = int32_t(std::clamp<int64_t>(((height - 1) >> shift) + 1, 1, maxBands));
    if (shift == shift_ && columns == columns_ && rows == rows_ && bounds.left == originX_ &&
        bounds.top == originY_) {
        return; // the same bands: they are entered again slot by slot
    }
    shift_ = shift;
    columns_ = columns;
    rows_ = rows;
    originX_ = bounds.left;
    originY_ = bounds.top;
    clear();
}

void OverlapIndex::clear() {
    std::memset(columnBits_, 0, sizeof columnBits_);
    std::memset(rowBits_, 0, sizeof rowBits_);
    std::fill(spans_, spans_ + slotCount, Span{});
    limit_ = 0;
}

inline OverlapIndex::Span OverlapIndex::spanOf(const Rect& box) const {
    if (box.left > box.right || box.top > box.bottom) {
        // Not a box a biot can have; it may meet anything.
        return {0, int16_t(columns_ - 1), 0, int16_t(rows_ - 1)};
    }
    // Everything left of or beyond the bounds belongs to the edge bands, so that two boxes that
    // overlap always share a column and a row.
    const int32_t shift = shift_;
    const auto band = [shift](int32_t v, int32_t origin, int32_t count) {
        const int64_t k = (int64_t(v) - origin) >> shift;
        return int16_t(k < 0 ? 0 : k >= count ? count - 1 : k);
    };
    return {band(box.left, originX_, columns_), band(box.right, originX_, columns_),
            band(box.top, originY_, rows_), band(box.bottom, originY_, rows_)};
}

void OverlapIndex::mark(int32_t slot, const Span& span, bool set) {
    const uint64_t bit = uint64_t(1) << (slot & 63);
    const int32_t word = slot >> 6;
    const auto apply = [set, bit, word](uint64_t(*bands)[words], int32_t first, int32_t last) {
        for (int32_t k = first; k <= last; ++k) {
            bands[k][word] = set ? (bands[k][word] | bit) : (bands[k][word] & ~bit);
        }
    };
    apply(columnBits_, span.left, span.right);
    apply(rowBits_, span.top, span.bottom);
}

void OverlapIndex::enterMoved(int32_t slot, const Rect& box) {
    if (!active_ || slot < 0 || slot >= slotCount) {
        return;
    }
    Span& span = spans_[slot];
    left_[slot] = box.left;
    right_[slot] = box.right;
    top_[slot] = box.top;
    bottom_[slot] = box.bottom;
    nearValid_ = false;
    limit_ = std::max(limit_, slot + 1);
    const Span next = spanOf(box);
    if (next.left == span.left && next.right == span.right && next.top == span.top &&
        next.bottom == span.bottom) {
        return;
    }
    mark(slot, span, false);
    span = next;
    mark(slot, span, true);
}

void OverlapIndex::leave(int32_t slot) {
    if (slot < 0 || slot >= slotCount) {
        return;
    }
    Span& span = spans_[slot];
    if (span.left <= span.right) {
        mark(slot, span, false);
        span = Span{};
        nearValid_ = false;
    }
}

inline void OverlapIndex::named(const Rect& box, uint64_t* out) const {
    const Span span = spanOf(box);
    // Band by band, the words that hold entered slots: two in a world of few biots, all of them
    // in a crowded one, each pair of words one vector where SSE2 is, kept in registers across
    // the bands.
    const int32_t used = (limit_ + 63) >> 6;
    const auto unite = [this, &span, out](auto width) {
        constexpr int32_t count = decltype(width)::value;
#if defined(__SSE2__)
        constexpr int32_t lanes = count / 2;
        static_assert(lanes <= 4, "four vectors at most");
        const auto load = [](const uint64_t* v, int32_t q) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(v) + q);
        };
        const __m128i zero = _mm_setzero_si128();
        __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
        __m128i d0 = zero, d1 = zero, d2 = zero, d3 = zero;
        // Written out, so that the vectors stay in registers.
        for (int32_t c = span.left; c <= span.right; ++c) {
            const uint64_t* band = columnBits_[c];
            a0 = _mm_or_si128(a0, load(band, 0));
            if constexpr (lanes > 1) {
                a1 = _mm_or_si128(a1, load(band, 1));
            }
            if constexpr (lanes > 2) {
                a2 = _mm_or_si128(a2, load(band, 2));
                a3 = _mm_or_si128(a3, load(band, 3));
            }
        }
        for (int32_t r = span.top; r <= span.bottom; ++r) {
            const uint64_t* band = rowBits_[r];
            d0 = _mm_or_si128(d0, load(band, 0));
            if constexpr (lanes > 1) {
                d1 = _mm_or_si128(d1, load(band, 1));
            }
            if constexpr (lanes > 2) {
                d2 = _mm_or_si128(d2, load(band, 2));
                d3 = _mm_or_si128(d3, load(band, 3));
            }
        }
        auto* to = reinterpret_cast<__m128i*>(out);
        _mm_storeu_si128(to, _mm_and_si128(a0, d0));
        _mm_storeu_si128(to + 1, _mm_and_si128(a1, d1));
        _mm_storeu_si128(to + 2, _mm_and_si128(a2, d2));
        _mm_storeu_si128(to + 3, _mm_and_si128(a3, d3));
#else
        uint64_t across[count] = {};
        uint64_t down[count] = {};
        for (int32_t c = span.left; c <= span.right; ++c) {
            for (int32_t q = 0; q < count; ++q) {
                across[q] |= columnBits_[c][q];
            }
        }
        for (int32_t r = span.top; r <= span.bottom; ++r) {
            for (int32_t q = 0; q < count; ++q) {
                down[q] |= rowBits_[r][q];
            }
        }
        for (int32_t q = 0; q < words; ++q) {
            out[q] = q < count ? across[q] & down[q] : 0;
        }
#endif
    };
    static_assert(words == 8, "the bands' words in four vectors");
    if (used <= 2) {
        unite(std::integral_constant<int32_t, 2>());
    } else if (used <= 4) {
        unite(std::integral_constant<int32_t, 4>());
    } else {
        unite(std::integral_constant<int32_t, words>());
    }
    if (moving_ >= 0 && moving_ < slotCount) {
        out[moving_ >> 6] |= uint64_t(1) << (moving_ & 63);
    }
}

void OverlapIndex::candidates(const Rect& box, uint64_t* out) const {
    named(box, out);
}

const OverlapIndex::Near& OverlapIndex::gatherNearby(const Rect& box) const {
    const bool valid = box.left <= box.right && box.top <= box.bottom;
    reach_ = box;
    if (valid) {
        reach_.left = widened(int64_t(box.left) - reachMargin);
        reach_.right = widened(int64_t(box.right) + reachMargin);
        reach_.top = widened(int64_t(box.top) - reachMargin);
        reach_.bottom = widened(int64_t(box.bottom) + reachMargin);
    }
    uint64_t bits[words];
    named(reach_, bits);
    if (moving_ >= 0 && moving_ < slotCount) {
        bits[moving_ >> 6] &= ~(uint64_t(1) << (moving_ & 63)); // searched apart
    }
    // The bands name few slots beyond those that meet the box: the searches test them all.
    int32_t count = 0;
    const int32_t used = (limit_ + 63) >> 6; // the words that name any slot
    for (int32_t word = 0; word < used; ++word) {
        for (uint64_t left = bits[word]; left != 0; left &= left - 1) {
            const int32_t s = (word << 6) + std::countr_zero(left);
            near_.slots[count++] = int16_t(s);
        }
    }
    near_.count = count;
    scan_ = 0;
    nearValid_ = valid;
    return near_;
}

} // namespace quorvane
