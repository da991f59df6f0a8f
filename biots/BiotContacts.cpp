// What touching segments do to each other: white segments pass a genome on (mating), colours
// that fight bite length and energy off each other by the World's contactEnergy table, and a
// touched segment may take on the colour state of what touched it.
//
// Both sides of a fight are worked out before either changes, so the outcome does not depend
// on which of the two biots is asking. Nothing here draws from the generator.

#include "biots/Biot.h"
#include "biots/Energy.h"
#include "world/World.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct SegmentRect {
    int32_t left, right, top, bottom;
};

[[gnu::always_inline]] inline bool overlaps(const SegmentRect& a, int32_t left, int32_t right,
                                            int32_t top, int32_t bottom) {
    return a.right >= left && right >= a.left && a.bottom >= top && bottom >= a.top;
}

// A segment of a biot and its rectangle in world coordinates.
struct Listed {
    int32_t slot;
    SegmentRect rect;
};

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

private:
#if defined(__SSE2__)
    __m128i left_, right_, top_, bottom_;
#else
    int16_t l_, r_, t_, b_;
#endif
};

// Which of the eight lengths from length[0] on are positive, one bit each.
[[gnu::always_inline]] inline uint32_t liveOfEight(const int16_t* length) {
#if defined(__SSE2__)
    const __m128i live = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(length)),
                                         _mm_setzero_si128());
    return uint32_t(_mm_movemask_epi8(_mm_packs_epi16(live, _mm_setzero_si128()))) & 0xFFu;
#else
    uint32_t live = 0;
    for (int32_t k = 0; k < 8; ++k) {
        live |= uint32_t(length[k] > 0) << k;
    }
    return live;
#endif
}

// Lists, in slot order, b's live segments below its segShown whose rectangles meet r (bounds
// inclusive), and returns how many. The test runs in b's own coordinates: r is moved to b's
// origin once rather than every segment to the world. Only positions are visited while some arm
// whose box meets r is still shown there, eight segments at once, so the slots come in order.
// Touch runs this for both bodies of every overlapping pair in every step.
int32_t listMeeting(const Biot& b, const Biot::SegmentBoxes& boxes, const SegmentRect& r,
                    Listed* out) {
    static_assert(biot::arms == 8 && biot::segmentSlots % 8 == 0, "positions of eight arms");
    // In 16 bits, as the boxes are: their bounds lie far inside +-2^15, so bounds of r beyond
    // that compare as they would unclamped.
    const auto near = [](int64_t v) {
        return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
    };
    const int16_t l = near(int64_t(r.left) - b.originX);
    const int16_t rr = near(int64_t(r.right) - b.originX);
    const int16_t t = near(int64_t(r.top) - b.originY);
    const int16_t bb = near(int64_t(r.bottom) - b.originY);
    const EightBoxTest test(l, rr, t, bb);
    const uint32_t arms =
        test.meeting(boxes.armLeft, boxes.armRight, boxes.armTop, boxes.armBottom);
    int32_t count = 0;
    if (arms == 0) {
        return 0;
    }
    for (int32_t base = 0; base < boxes.shown; base += biot::arms) {
        uint32_t hits = arms & liveOfEight(b.segLength + base);
        if (hits == 0) {
            continue;
        }
        hits &= test.meeting(boxes.left + base, boxes.right + base, boxes.top + base,
                             boxes.bottom + base);
        if (boxes.shown - base < biot::arms) {
            hits &= (1u << (boxes.shown - base)) - 1;
        }
        for (; hits != 0; hits &= hits - 1) {
            const int32_t h = base + std::countr_zero(hits);
            out[count++] = {h,
                            {boxes.left[h] + b.originX, boxes.right[h] + b.originX,
                             boxes.top[h] + b.originY, boxes.bottom[h] + b.originY}};
        }
    }
    return count;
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

#if defined(__SSE2__)
namespace {

// The x (pick 0) or the y (pick 1) of the eight points two vectors hold, as 16-bit lanes.
template <int Pick>
[[gnu::always_inline]] inline __m128i coordinates(__m128i a, __m128i b) {
    const auto widened = [](__m128i v) {
        return Pick == 0 ? _mm_srai_epi32(_mm_slli_epi32(v, 16), 16) : _mm_srai_epi32(v, 16);
    };
    return _mm_packs_epi32(widened(a), widened(b));
}

} // namespace
#endif

void Biot::measureSegments(SegmentBoxes& boxes) const {
    static_assert(sizeof(BodyPoint) == 2 * sizeof(int16_t), "a point is two coordinates");
    boxes.shown = std::min(segShown, biot::segmentSlots);
    int32_t h = 0;
#if defined(__SSE2__)
    // Whole positions at a time: four points to a vector, the arms' boxes kept in registers
    // until the end.
    __m128i armLeft = _mm_set1_epi16(INT16_MAX), armTop = armLeft;
    __m128i armRight = _mm_set1_epi16(INT16_MIN), armBottom = armRight;
    const auto load = [](const BodyPoint* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    const auto store = [](int16_t* to, __m128i v) {
        _mm_store_si128(reinterpret_cast<__m128i*>(to), v);
    };
    for (; h + biot::arms <= boxes.shown; h += biot::arms) {
        const __m128i s0 = load(segStart + h), s1 = load(segStart + h + 4);
        const __m128i e0 = load(segEnd + h), e1 = load(segEnd + h + 4);
        const __m128i low0 = _mm_min_epi16(s0, e0), low1 = _mm_min_epi16(s1, e1);
        const __m128i high0 = _mm_max_epi16(s0, e0), high1 = _mm_max_epi16(s1, e1);
        const __m128i l = coordinates<0>(low0, low1);
        const __m128i t = coordinates<1>(low0, low1);
        const __m128i r = coordinates<0>(high0, high1);
        const __m128i b = coordinates<1>(high0, high1);
        store(boxes.left + h, l);
        store(boxes.top + h, t);
        store(boxes.right + h, r);
        store(boxes.bottom + h, b);
        armLeft = _mm_min_epi16(armLeft, l);
        armTop = _mm_min_epi16(armTop, t);
        armRight = _mm_max_epi16(armRight, r);
        armBottom = _mm_max_epi16(armBottom, b);
    }
    store(boxes.armLeft, armLeft);
    store(boxes.armTop, armTop);
    store(boxes.armRight, armRight);
    store(boxes.armBottom, armBottom);
#else
    for (int32_t a = 0; a < biot::arms; ++a) {
        boxes.armLeft[a] = boxes.armTop[a] = INT16_MAX;
        boxes.armRight[a] = boxes.armBottom[a] = INT16_MIN;
    }
#endif
    for (; h < boxes.shown; ++h) {
        const BodyPoint& s = segStart[h];
        const BodyPoint& e = segEnd[h];
        boxes.left[h] = std::min(s.x, e.x);
        boxes.right[h] = std::max(s.x, e.x);
        boxes.top[h] = std::min(s.y, e.y);
        boxes.bottom[h] = std::max(s.y, e.y);
        const int32_t a = h % biot::arms;
        boxes.armLeft[a] = std::min(boxes.armLeft[a], boxes.left[h]);
        boxes.armRight[a] = std::max(boxes.armRight[a], boxes.right[h]);
        boxes.armTop[a] = std::min(boxes.armTop[a], boxes.top[h]);
        boxes.armBottom[a] = std::max(boxes.armBottom[a], boxes.bottom[h]);
    }
}

const Biot::SegmentBoxes& Biot::segmentBoxes() {
    if (boxesStale_ || boxes_.shown != std::min(segShown, biot::segmentSlots)) {
        measureSegments(boxes_);
        boxesStale_ = false;
    }
    return boxes_;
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
    World& w = *world;
    int32_t count = 0;

    // The geometry does not change during the call, only lengths (which only shrink) and
    // colours, so the segment rectangles are worked out once: A's live segments that meet B's
    // box, then B's live segments that meet the union of those. A pair outside these lists
    // could never pass the rectangle tests below.
    Listed listA[biot::segmentSlots];
    Listed listB[biot::segmentSlots];
    const int32_t countA = listMeeting(a, own, {b.left, b.right, b.top, b.bottom}, listA);
    if (countA == 0) {
        return 0;
    }
    SegmentRect reach = listA[0].rect;
    for (int32_t m = 1; m < countA; ++m) {
        const SegmentRect& ra = listA[m].rect;
        reach = {std::min(reach.left, ra.left), std::max(reach.right, ra.right),
                 std::min(reach.top, ra.top), std::max(reach.bottom, ra.bottom)};
    }
    const int32_t countB = listMeeting(b, theirs, reach, listB);

    for (int32_t m = 0; m < countA; ++m) {
        const int32_t i = listA[m].slot;
        const SegmentRect& ra = listA[m].rect;
        if (a.segLength[i] <= 0) {
            continue;
        }
        for (int32_t n = 0; n < countB; ++n) {
            const int32_t j = listB[n].slot;
            // Either segment may have been cut earlier in this call.
            if (!(b.segLength[j] > 0 && a.segLength[i] > 0)) {
                continue;
            }
            const SegmentRect& rb = listB[n].rect;
            if (!overlaps(ra, rb.left, rb.right, rb.top, rb.bottom)) {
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
            if (cA == white && cB != white && mayMate(b)) {
                const int32_t difference =
                    std::abs((a.ownGenome.body.species & 15) - (b.ownGenome.body.species & 15));
                if (difference <= 1 || difference >= 15) {
                    b.mateGenome = a.ownGenome;
                    b.mated = a.segShown;
                    b.flash = cA;
                }
            }
            if (cB == white && cA != white && mayMate(a)) {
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
        result.energy = x.segColor[s] == blue ? 0 : truncated(loss);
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
