// What touching segments do to each other: white segments pass a genome on (mating), colours
// that fight bite length and energy off each other by the World's contactEnergy table, and a
// touched segment may take on the colour state of what touched it.
//
// Both sides of a fight are worked out before either changes, so the outcome does not depend
// on which of the two biots is asking. Nothing here draws from the generator.

#include "biots/Biot.h"
#include "biots/Energy.h"
#include "biots/Habitat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane {

namespace {

// In 16 bits, as the boxes are: their bounds lie far inside +-2^15, so bounds beyond that compare
// as they would unclamped.
int16_t narrowed(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// Which of eight boxes, given side by side from left[0], right[0], top[0] and bottom[0], meet
// [l, r] x [t, b], one bit each: all eight at once where SSE2 is (every x86-64 processor), one
// by one elsewhere.
class EightBoxTest {
public:
    EightBoxTest(int16_t l, int16_t r, int16_t t, int16_t b)
#if defined(__SSE2__)
        : left_(_mm_set1_epi16(l)), right_(_mm_set1_epi16(r)), top_(_mm_set1_epi16(t)),
          bottom_(_mm_set1_epi16(b))
#else
        : l_(l), r_(r), t_(t), b_(b)
#endif
    {
    }

    [[gnu::always_inline]] uint32_t meeting(const int16_t* lefts, const int16_t* rights,
                                            const int16_t* tops, const int16_t* bottoms) const {
#if defined(__SSE2__)
        const auto load = [](const int16_t* v) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
        };
        // A box misses when it lies wholly to one side.
        const __m128i miss = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi16(left_, load(rights)),
                                                       _mm_cmpgt_epi16(load(lefts), right_)),
                                          _mm_or_si128(_mm_cmpgt_epi16(top_, load(bottoms)),
                                                       _mm_cmpgt_epi16(load(tops), bottom_)));
        const __m128i bytes = _mm_packs_epi16(miss, _mm_setzero_si128());
        return ~uint32_t(_mm_movemask_epi8(bytes)) & 0xFFu;
#else
        uint32_t hits = 0;
        for (int32_t k = 0; k < 8; ++k) {
            const bool hit =
                (rights[k] >= l_) & (r_ >= lefts[k]) & (bottoms[k] >= t_) & (b_ >= tops[k]);
            hits |= uint32_t(hit) << k;
        }
        return hits;
#endif
    }

    // meeting for the eight boxes of `boxes` from index k, of which only those below count.
    [[gnu::always_inline]] uint32_t meeting(const Biot::SegmentBoxes& boxes, int32_t k,
                                            int32_t count) const {
        const uint32_t hits =
            meeting(boxes.left + k, boxes.right + k, boxes.top + k, boxes.bottom + k);
        return count - k >= 8 ? hits : hits & ((1u << (count - k)) - 1);
    }

private:
#if defined(__SSE2__)
    __m128i left_, right_, top_, bottom_;
#else
    int16_t l_, r_, t_, b_;
#endif
};

// Empties the boxes from count up to the next whole eight.
void padBoxes(Biot::SegmentBoxes& boxes, int32_t count) {
    for (int32_t k = count; k < ((count + 7) & ~7); ++k) {
        boxes.left[k] = boxes.top[k] = INT16_MAX;
        boxes.right[k] = boxes.bottom[k] = INT16_MIN;
        boxes.slot[k] = 0;
    }
}

// The positive lengths of the segments further out on the same arm as slot s.
int32_t lengthBeyond(const Biot& b, int32_t s) {
    int32_t sum = 0;
    for (int32_t u = s + biot::arms; u < b.segShown && u < biot::segmentSlots; u += biot::arms) {
        if (b.segLength[u] > 0) {
            sum += b.segLength[u];
        }
    }
    return sum;
}

// Truncation toward zero, kept inside the 32-bit range.
int32_t truncated(double value) {
    if (!(value > std::numeric_limits<int32_t>::min())) {
        return std::isnan(value) ? 0 : std::numeric_limits<int32_t>::min();
    }
    if (value >= std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

bool mayMate(const Biot& mate) {
    return mate.stage == mate.ownGenome.body.sizeClass;
}

} // namespace

void Biot::measureSegments(SegmentBoxes& boxes) const {
    static_assert(sizeof(BodyPoint) == 2 * sizeof(int16_t), "a point is two coordinates");
    boxes.shown = std::clamp(segShown, 0, biot::segmentSlots);
    int32_t count = 0;
    int32_t h = 0;
#if defined(__SSE2__)
    // Eight slots at a time: their boxes from four points a vector, and which of them count; a
    // position whose eight all count is stored whole.
    const auto load = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
    const auto store = [](int16_t* to, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
    };
    // The x (low halves) or the y (high halves) of the eight points two vectors hold.
    const auto xs = [](__m128i a, __m128i b) {
        return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                               _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
    };
    const auto ys = [](__m128i a, __m128i b) {
        return _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
    };
    for (; h + 8 <= boxes.shown; h += 8) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i counted = _mm_or_si128(_mm_cmpgt_epi16(load(segFullLength + h), zero),
                                             _mm_cmpgt_epi16(load(segLength + h), zero));
        const uint32_t take = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(counted, zero))) & 0xFFu;
        if (take == 0) {
            continue;
        }
        const __m128i s0 = load(segStart + h), s1 = load(segStart + h + 4);
        const __m128i e0 = load(segEnd + h), e1 = load(segEnd + h + 4);
        const __m128i low0 = _mm_min_epi16(s0, e0), low1 = _mm_min_epi16(s1, e1);
        const __m128i high0 = _mm_max_epi16(s0, e0), high1 = _mm_max_epi16(s1, e1);
        const __m128i l = xs(low0, low1), t = ys(low0, low1);
        const __m128i r = xs(high0, high1), b = ys(high0, high1);
        if (take == 0xFFu) {
            store(boxes.left + count, l);
            store(boxes.top + count, t);
            store(boxes.right + count, r);
            store(boxes.bottom + count, b);
            for (int32_t k = 0; k < 8; ++k) {
                boxes.slot[count + k] = uint8_t(h + k);
            }
            count += 8;
            continue;
        }
        alignas(16) int16_t side[4][8];
        _mm_store_si128(reinterpret_cast<__m128i*>(side[0]), l);
        _mm_store_si128(reinterpret_cast<__m128i*>(side[1]), r);
        _mm_store_si128(reinterpret_cast<__m128i*>(side[2]), t);
        _mm_store_si128(reinterpret_cast<__m128i*>(side[3]), b);
        for (uint32_t bits = take; bits != 0; bits &= bits - 1) {
            const int32_t k = std::countr_zero(bits);
            boxes.left[count] = side[0][k];
            boxes.right[count] = side[1][k];
            boxes.top[count] = side[2][k];
            boxes.bottom[count] = side[3][k];
            boxes.slot[count] = uint8_t(h + k);
            ++count;
        }
    }
#endif
    for (; h < boxes.shown; ++h) {
        if (segFullLength[h] <= 0 && segLength[h] <= 0) {
            continue;
        }
        const BodyPoint& s = segStart[h];
        const BodyPoint& e = segEnd[h];
        boxes.left[count] = std::min(s.x, e.x);
        boxes.right[count] = std::max(s.x, e.x);
        boxes.top[count] = std::min(s.y, e.y);
        boxes.bottom[count] = std::max(s.y, e.y);
        boxes.slot[count] = uint8_t(h);
        ++count;
    }
    boxes.count = count;
    padBoxes(boxes, count);
}

int32_t Biot::touch(Biot& other, int32_t dx, int32_t dy, int32_t& px, int32_t& py) {
    SegmentBoxes own;
    SegmentBoxes theirs;
    measureSegments(own);
    other.measureSegments(theirs);
    return touch(other, dx, dy, px, py, own, theirs);
}

int32_t Biot::touch(Biot& other, int32_t dx, int32_t dy, int32_t& px, int32_t& py,
                    const SegmentBoxes& own, const SegmentBoxes& theirs) {
    Biot& a = *this;
    Biot& b = other;
    Habitat& w = *world;
    int32_t count = 0;

    // The geometry does not change during the call, only lengths (which only shrink) and
    // colours, so the candidates are found once: A's live segments whose rectangles meet B's
    // box, then B's live segments that meet the union of those. A pair outside these lists
    // could never pass the rectangle tests below. Each body is tested in its own coordinates,
    // the other's rectangles moved to its origin.
    uint8_t listA[SegmentBoxes::capacity]; // indices into own
    int32_t countA = 0;
    int32_t reachLeft = INT32_MAX, reachRight = INT32_MIN;
    int32_t reachTop = INT32_MAX, reachBottom = INT32_MIN;
    {
        const EightBoxTest test(
            narrowed(int64_t(b.left) - a.originX), narrowed(int64_t(b.right) - a.originX),
            narrowed(int64_t(b.top) - a.originY), narrowed(int64_t(b.bottom) - a.originY));
        for (int32_t k = 0; k < own.count; k += 8) {
            for (uint32_t hits = test.meeting(own, k, own.count); hits != 0; hits &= hits - 1) {
                const int32_t n = k + std::countr_zero(hits);
                if (a.segLength[own.slot[n]] > 0) {
                    listA[countA++] = uint8_t(n);
                    reachLeft = std::min<int32_t>(reachLeft, own.left[n]);
                    reachRight = std::max<int32_t>(reachRight, own.right[n]);
                    reachTop = std::min<int32_t>(reachTop, own.top[n]);
                    reachBottom = std::max<int32_t>(reachBottom, own.bottom[n]);
                }
            }
        }
    }
    if (countA == 0) {
        return 0;
    }
    // From A's coordinates to B's.
    const int64_t toB_X = int64_t(a.originX) - b.originX;
    const int64_t toB_Y = int64_t(a.originY) - b.originY;
    SegmentBoxes listB;
    int32_t countB = 0;
    {
        const EightBoxTest test(narrowed(reachLeft + toB_X), narrowed(reachRight + toB_X),
                                narrowed(reachTop + toB_Y), narrowed(reachBottom + toB_Y));
        for (int32_t k = 0; k < theirs.count; k += 8) {
            for (uint32_t hits = test.meeting(theirs, k, theirs.count); hits != 0;
                 hits &= hits - 1) {
                const int32_t n = k + std::countr_zero(hits);
                const uint8_t j = theirs.slot[n];
                if (b.segLength[j] > 0) {
                    listB.left[countB] = theirs.left[n];
                    listB.right[countB] = theirs.right[n];
                    listB.top[countB] = theirs.top[n];
                    listB.bottom[countB] = theirs.bottom[n];
                    listB.slot[countB] = j;
                    ++countB;
                }
            }
        }
    }
    if (countB == 0) {
        return 0;
    }
    padBoxes(listB, countB);

    for (int32_t m = 0; m < countA; ++m) {
        const int32_t n = listA[m];
        const int32_t i = own.slot[n];
        if (a.segLength[i] <= 0) {
            continue;
        }
        // A's rectangle in B's coordinates, exactly; B's few listed ones one by one, many
        // eight at a time (in 16 bits, clamped as above).
        const int64_t left = own.left[n] + toB_X, right = own.right[n] + toB_X;
        const int64_t top = own.top[n] + toB_Y, bottom = own.bottom[n] + toB_Y;
        uint32_t hits = 0;
        uint32_t chunkHits[SegmentBoxes::capacity / 8];
        if (countB <= 8) {
            for (int32_t k = 0; k < countB; ++k) {
                hits |= uint32_t(listB.right[k] >= left && right >= listB.left[k] &&
                                 listB.bottom[k] >= top && bottom >= listB.top[k])
                        << k;
            }
            chunkHits[0] = hits;
        } else {
            const EightBoxTest test(narrowed(left), narrowed(right), narrowed(top),
                                    narrowed(bottom));
            for (int32_t k = 0; k < countB; k += 8) {
                chunkHits[k / 8] = test.meeting(listB, k, countB);
            }
        }
        for (int32_t k = 0; k < countB; k += 8) {
            for (hits = chunkHits[k / 8]; hits != 0; hits &= hits - 1) {
                const int32_t j = listB.slot[k + std::countr_zero(hits)];
                // Either segment may have been cut earlier in this call.
                if (!(b.segLength[j] > 0 && a.segLength[i] > 0)) {
                    continue;
                }
                // A's segment is tested one step's displacement ahead of the box test.
                LineSegment la(a.originX + a.segStart[i].x + dx, a.originY + a.segStart[i].y + dy,
                               a.originX + a.segEnd[i].x + dx, a.originY + a.segEnd[i].y + dy);
                LineSegment lb(b.originX + b.segStart[j].x, b.originY + b.segStart[j].y,
                               b.originX + b.segEnd[j].x, b.originY + b.segEnd[j].y);
                la.deriveLine();
                lb.deriveLine();
                int32_t x = 0;
                int32_t y = 0;
                if (!la.intersect(lb, x, y)) {
                    continue;
                }
                px = x;
                py = y;
                const int32_t cA = a.segColor[i];
                const int32_t cB = b.segColor[j];

                // Mating: only A's white segment asks for a close species.
                if (cA == colourNumber(ColourNumber::white) &&
                    cB != colourNumber(ColourNumber::white) && mayMate(b)) {
                    const int32_t difference =
                        std::abs((a.ownGenome.body.species & 15) - (b.ownGenome.body.species & 15));
                    if (difference <= 1 || difference >= 15) {
                        b.mateGenome = a.ownGenome;
                        b.mated = a.segShown;
                        b.flash = cA;
                    }
                }
                if (cB == colourNumber(ColourNumber::white) &&
                    cA != colourNumber(ColourNumber::white) && mayMate(a)) {
                    a.mateGenome = b.ownGenome;
                    a.mated = b.segShown;
                    a.flash = cB;
                }

                if (w.contactEnergy[cA][cB] != 0 && a.energy > 0 && b.energy > 0) {
                    const BodyGene& ga = a.ownGenome.body;
                    const BodyGene& gb = b.ownGenome.body;
                    const bool siblings = a.parentId == b.parentId;
                    const bool family = a.id == b.parentId || b.id == a.parentId;
                    const bool siblingsFight = ((ga.siblingFight | gb.siblingFight) & 1) != 0;
                    const bool familyFight = ((ga.familyFight | gb.familyFight) & 1) != 0;
                    if ((!siblings || siblingsFight) && (!family || familyFight)) {
                        const Exchange eb = exchange(b, j, a, i);
                        const Exchange ea = exchange(a, i, b, j);
                        b.energy = addEnergy(b.energy, eb.energy);
                        const int32_t cutB = b.damage(j, eb.length);
                        b.flash = w.contactFlash[cB];
                        a.energy = addEnergy(a.energy, ea.energy);
                        const int32_t cutA = a.damage(i, ea.length);
                        a.flash = w.contactFlash[cA];
                        // A contact that severed a segment is no contact to bounce from.
                        if (cutA != 0 || cutB != 0) {
                            count -= 1;
                        }
                    }
                }

                // The colour number of B's segment serves as a colour state.
                a.spreadColorState(i, cB);
                count += 1;
            }
        }
    }
    return count;
}

Biot::Exchange Biot::exchange(const Biot& x, int32_t s, const Biot& y, int32_t t) {
    const int32_t v = x.world->contactEnergy[x.segColor[s]][y.segColor[t]];
    const double px = x.thrust;
    const double py = y.thrust;
    const double p = px + py;
    const int16_t xLength = x.segLength[s];
    const int16_t yLength = y.segLength[t];
    Exchange result;

    if (v > 0) {
        // The winner bites: it gains by the length it takes and the loser's energy density.
        const int16_t a = std::min(xLength, yLength);
        int32_t taken = a;
        if (yLength == a) {
            taken += lengthBeyond(y, t);
        }
        int32_t g = 0;
        if (y.bodyLength - taken <= 0) {
            g = y.energy;
        } else {
            double gain = static_cast<double>(v) * taken * y.energy / y.bodyLength;
            if (p > 0) {
                gain = gain * (px / p + 0.5);
            }
            g = truncated(gain);
        }
        // Only three quarters of the take reaches the winner.
        result.energy = static_cast<int32_t>((3 * static_cast<int64_t>(g)) / 4);
        result.length = 0;
        return result;
    }

    const int16_t d = std::min(yLength, xLength);
    int32_t lost = d;
    if (xLength == d) {
        lost += lengthBeyond(x, s);
    }
    if (x.bodyLength - lost <= 0) {
        result.energy = -x.energy;
    } else {
        double loss = static_cast<double>(d) * v * x.energy / x.bodyLength;
        if (p > 0) {
            loss = loss * (py / p + 0.5);
        }
        // Blue defends: it gives up length but no energy.
        result.energy = x.segColor[s] == colourNumber(ColourNumber::blue) ? 0 : truncated(loss);
    }
    result.length = d;
    return result;
}

int32_t Biot::damage(int32_t s, int32_t amount) {
    const int32_t d = std::min<int32_t>(amount, segLength[s]);
    segLength[s] = static_cast<int16_t>(segLength[s] - d);
    regrowPending = 1;
    bodyLength -= d;

    const auto takeOut = [this](int32_t colour, int32_t length) {
        const int32_t r = world->light[colour] * length;
        if (r > 0) {
            lightGain -= r;
        } else {
            lightLoss -= r;
        }
        colorLength[colour] -= length;
    };
    takeOut(segColor[s], d);

    if (segLength[s] > 0) {
        return 0;
    }

    // Severed: the segment must regrow from minus its full length, and the rest of the arm
    // goes with it.
    segLength[s] = static_cast<int16_t>(-segFullLength[s]);
    for (int32_t u = s + biot::arms; u < segTarget && u < biot::segmentSlots; u += biot::arms) {
        if (segLength[u] > 0) {
            takeOut(segColor[u], segLength[u]);
            bodyLength -= segLength[u];
        }
        segLength[u] = static_cast<int16_t>(-segFullLength[u]);
    }
    return 1;
}

void Biot::spreadColorState(int32_t h, int32_t state) {
    if (colorState[h] == state) {
        return;
    }
    switch (ownGenome.body.colorChange & 3) {
    case 0:
        break;
    case 1:
        if (world->oneColor != 0) {
            setColorState(h, state);
        }
        break;
    case 2:
        if (world->twoColor != 0) {
            // The radial set: every arm's slot at the touched position.
            const int32_t first = biot::arms * (h / biot::arms);
            for (int32_t k = first; k < first + biot::arms; ++k) {
                setColorState(k, state);
            }
        }
        break;
    case 3:
        if (world->threeColor != 0) {
            for (int32_t k = 0; k < biot::segmentSlots; ++k) {
                setColorState(k, state);
            }
        }
        break;
    }
}

} // namespace quorvane
