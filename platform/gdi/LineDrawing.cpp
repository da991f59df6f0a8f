// One-pixel lines, chosen pixel for pixel as Windows chooses them.
//
// A line from P0 to P1 is walked along its major axis (the longer of |dx| and |dy|) for |major|
// steps: the first point is drawn, the last is not, so lines joined end to end never draw their
// shared point twice and an OR-ed image keeps its colours. The minor coordinate follows the
// Bresenham decision variable e, starting at 2*minor - major; after each pixel the minor axis
// steps when e + bias > 0. The bias is 1 in the octants that run against the platform's
// tie-breaking direction (3, 5, 6 and 8, numbered clockwise from +x with y growing downwards), so
// a line that passes exactly between two pixels lights the upper one of a vertical pair and the
// left one of a horizontal pair whichever way it is drawn.
//
// Clipping never moves an end point. The minor offset after i steps has a closed form,
//   m(i) = floor((2*minor*i + major + bias - 1) / (2*major)),
// so the walk jumps straight to the first step that lies inside the target and stops after the
// last: a line far outside costs nothing and the pixels inside are exactly the unclipped ones.

#include "platform/gdi/GdiInternal.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace quorvane {

namespace platform::gdi {

namespace {

// Big enough for 2 * |dx| * |dy| of any two 32-bit points.
__extension__ typedef __int128 Wide;

int64_t floorDivNonNegative(Wide a, Wide b) {
    return int64_t(a / b);
}

Wide ceilDivPositive(Wide a, Wide b) {
    return (a + b - 1) / b;
}

struct LinePlan {
    bool xMajor = true;
    int32_t xStep = 1, yStep = 1;
    int32_t bias = 0;
    int64_t major = 0, minor = 0; // |d| along each axis
};

[[gnu::always_inline]] inline LinePlan planLine(int64_t dx, int64_t dy) {
    // Octants clockwise from +x: 1 and 2 go down-right, 3 and 4 down-left, 5 and 6 up-left,
    // 7 and 8 up-right; odd/even pairs split at the diagonal, which belongs to the y-major one.
    int octant = 0;
    if (dy > 0) {
        octant = dx > 0 ? (dx > dy ? 1 : 2) : (-dx > dy ? 4 : 3);
    } else {
        octant = dx < 0 ? (-dx > -dy ? 5 : 6) : (dx > -dy ? 8 : 7);
    }
    LinePlan plan;
    plan.xMajor = octant == 1 || octant == 4 || octant == 5 || octant == 8;
    plan.xStep = (octant == 1 || octant == 2 || octant == 7 || octant == 8) ? 1 : -1;
    plan.yStep = octant <= 4 ? 1 : -1;
    plan.bias = (octant == 3 || octant == 5 || octant == 6 || octant == 8) ? 1 : 0;
    const int64_t adx = dx < 0 ? -dx : dx;
    const int64_t ady = dy < 0 ? -dy : dy;
    plan.major = plan.xMajor ? adx : ady;
    plan.minor = plan.xMajor ? ady : adx;
    return plan;
}

// The steps i for which start + i * step lies in [lo, hi], before the line's own length limits
// them; first > last if there are none.
void stepsWithin(int64_t start, int32_t step, int64_t lo, int64_t hi, int64_t& first,
                 int64_t& last) {
    if (step > 0) {
        first = lo - start;
        last = hi - start;
    } else {
        first = start - hi;
        last = start - lo;
    }
}

// Narrows [first, last] to the steps whose pixel lies inside [0, majorLimit] x [0, minorLimit]
// and gives the minor offset at the first of them; false when there is none.
bool clipSteps(const LinePlan& p, int64_t majorStart, int64_t minorStart, int32_t majorStep,
               int32_t minorStep, int64_t majorLimit, int64_t minorLimit, int64_t& first,
               int64_t& last, int64_t& offset) {
    // Steps whose major coordinate is inside.
    int64_t lo = 0, hi = 0;
    stepsWithin(majorStart, majorStep, 0, majorLimit, lo, hi);
    first = std::max<int64_t>(lo, 0);
    last = std::min<int64_t>(hi, p.major - 1);
    // Minor offsets that are inside, turned into steps through the inverse of m(i).
    int64_t offsetLo = 0, offsetHi = 0;
    stepsWithin(minorStart, minorStep, 0, minorLimit, offsetLo, offsetHi);
    offsetLo = std::max<int64_t>(offsetLo, 0);
    if (offsetHi < offsetLo) {
        return false;
    }
    const Wide twoMajor = Wide(2) * p.major;
    const Wide twoMinor = Wide(2) * p.minor;
    if (p.minor == 0) {
        if (offsetLo > 0) {
            return false;
        }
    } else {
        // m(i) >= n  <=>  i >= ceil((2*major*n - major - bias + 1) / (2*minor))
        if (offsetLo > 0) {
            first = int64_t(std::min<Wide>(
                std::max<Wide>(
                    first, ceilDivPositive(twoMajor * offsetLo - p.major - p.bias + 1, twoMinor)),
                p.major));
        }
        // m(i) <= n  <=>  i < ceil((2*major*(n + 1) - major - bias + 1) / (2*minor))
        last = int64_t(std::min<Wide>(
            last,
            ceilDivPositive(twoMajor * (Wide(offsetHi) + 1) - p.major - p.bias + 1, twoMinor) - 1));
    }
    if (first > last) {
        return false;
    }
    offset = floorDivNonNegative(twoMinor * first + p.major + p.bias - 1, twoMajor);
    return true;
}

// The box of the pixels a line inside its target draws: its first point, and the last one, one
// step short of the end on the major axis at the minor offset m(major - 1) of the closed form.
PixelRect insideBox(int32_t x0, int32_t y0, const LinePlan& p) {
    const int64_t n = p.major;
    const int64_t lastMinor = (2 * p.minor * (n - 1) + p.major + p.bias - 1) / (2 * p.major);
    const int64_t lastMajor = n - 1;
    const int32_t dx = int32_t(p.xMajor ? lastMajor * p.xStep : lastMinor * p.xStep);
    const int32_t dy = int32_t(p.xMajor ? lastMinor * p.yStep : lastMajor * p.yStep);
    const int32_t lastX = x0 + dx, lastY = y0 + dy;
    return {std::min(x0, lastX), std::min(y0, lastY), std::max(x0, lastX) + 1,
            std::max(y0, lastY) + 1};
}

// The common case of walkLine: both end points lie inside s, so every step is drawn and none
// needs clipping or checking. The walk keeps the row's offset and the trace entry as running
// sums instead of multiplying them out for every pixel.

template <typename Plot>
PixelRect walkInside(const Surface& s, int32_t x0, int32_t y0, const LinePlan& p, Plot plot,
                     Bitmap* traced) {
    const int64_t n = p.major;
    uint32_t* record = nullptr;
    if (traced != nullptr && traced->traced) {
        if (reserveTrace(*traced, n)) {
            record = traced->trace + traced->traceCount;
            traced->traceCount += int32_t(n);
        } else {
            traced->traced = false;
        }
    }
    const int32_t majorX = p.xMajor ? p.xStep : 0, majorY = p.xMajor ? 0 : p.yStep;
    const int32_t minorX = p.xMajor ? 0 : p.xStep, minorY = p.xMajor ? p.yStep : 0;
    const ptrdiff_t majorRow = ptrdiff_t(majorY) * s.stride;
    const ptrdiff_t minorRow = ptrdiff_t(minorY) * s.stride;
    // Entries are (y << 16) | x, and a traced bitmap is at most 65535 on a side, so a step adds
    // y's step times 65536 plus x's step, modulo 2^32.
    const uint32_t majorEntry = uint32_t(majorY) * 65536u + uint32_t(majorX);
    const uint32_t minorEntry = uint32_t(minorY) * 65536u + uint32_t(minorX);
    const int64_t errMinorStep = 2 * p.minor - 2 * p.major;
    const int64_t errMajorStep = 2 * p.minor;
    int64_t err = 2 * p.minor - p.major;

    // The pixel is addressed as its row plus x; x (or the row) steps on the major axis every
    // time and on the minor axis when the decision variable says so.
    int32_t x = x0;
    ptrdiff_t row = ptrdiff_t(y0) * s.stride;
    uint32_t entry = (uint32_t(y0) << 16) | uint32_t(x0);
    const int64_t threshold = -p.bias; // steps on the minor axis when err > threshold
    if (record != nullptr) {
        for (int64_t i = 0; i < n; ++i) {
            plot(s.data + row, x);
            record[i] = entry;
            const bool minorStep = err > threshold;
            x += minorStep ? minorX : 0;
            row += minorStep ? minorRow : 0;
            entry += minorStep ? minorEntry : 0;
            err += minorStep ? errMinorStep : errMajorStep;
            x += majorX;
            row += majorRow;
            entry += majorEntry;
        }
    } else {
        for (int64_t i = 0; i < n; ++i) {
            plot(s.data + row, x);
            const bool minorStep = err > threshold;
            x += minorStep ? minorX : 0;
            row += minorStep ? minorRow : 0;
            err += minorStep ? errMinorStep : errMajorStep;
            x += majorX;
            row += majorRow;
        }
    }
    return insideBox(x0, y0, p);
}

// walkInside for a colour target, where most of a frame's lines go. A biot's image is dozens of
// lines of a few pixels each, so what a line costs to set up matters as much as its pixels: the
// bitmap's trace is kept in locals across all the lines of a call (ColourTrace), and each line
// works out, once, what one step on the major axis and one diagonal step add to each stream.

// A compiled trace entry, its target offset and its own index, as one 64-bit value laid out as
// the two words are in memory (offset first): both halves are never negative, so one addition
// of two such values adds each half without a carry crossing between them.
constexpr uint64_t compiledPair(int64_t offset, int64_t index) {
    constexpr int64_t half = int64_t(1) << 32;
    return std::endian::native == std::endian::little ? uint64_t(index * half + offset)
                                                      : uint64_t(offset * half + index);
}

// The pixel's own index in a compiled pair.
constexpr ptrdiff_t pairIndex(uint64_t pair) {
    return std::endian::native == std::endian::little ? ptrdiff_t(pair >> 32)
                                                      : ptrdiff_t(pair & 0xFFFFFFFFu);
}

// The trace of a colour bitmap while lines are drawn into its pixels: loaded once, stored back at
// the end. Room for more entries is made as a line needs it.
struct ColourTrace {
    Bitmap* bitmap = nullptr;
    bool recording = false;
    int32_t count = 0;
    int32_t capacity = 0;

    explicit ColourTrace(Bitmap* traced) : bitmap(traced) { load(); }
    void load() {
        recording = bitmap != nullptr && bitmap->traced;
        if (recording) {
            count = bitmap->traceCount;
            capacity = bitmap->traceCapacity;
        }
    }
    void store() const {
        if (bitmap == nullptr || !bitmap->traced) {
            return;
        }
        if (!recording) {
            bitmap->traced = false; // a line did not fit
            return;
        }
        bitmap->traceCount = count;
    }
    // Room for n more entries; false, recording no more, when the trace cannot take them.
    bool room(int64_t n) {
        if (n <= int64_t(capacity) - count) {
            return true;
        }
        bitmap->traceCount = count;
        if (!reserveTrace(*bitmap, n)) {
            recording = false;
            return false;
        }
        capacity = bitmap->traceCapacity;
        return true;
    }
};

// What a step adds to the pixel pointer and the trace entry.
struct WalkStep {
    ptrdiff_t pixel = 0;
    uint32_t entry = 0;
};

// The streams are written through pointers to their ends, indexed from -n up to 0, so that the
// loop keeps as few values as it can in registers.
template <bool Record>
[[gnu::noinline]] void colourRun(uint32_t* pixel, int64_t n, uint32_t pen, int64_t err,
                                 int64_t errMajor, int64_t errDiagonal, const WalkStep& major,
                                 const WalkStep& diagonal, uint32_t* record, uint32_t entry) {
    // A stream that is not written may be null, and no offset may be applied to null.
    uint32_t* const recordEnd = Record ? record + n : nullptr;
    const ptrdiff_t majorPixel = major.pixel, diagonalPixel = diagonal.pixel;
    const uint32_t majorEntry = major.entry, diagonalEntry = diagonal.entry;
    for (int64_t i = -n; i != 0; ++i) {
        *pixel = pen;
        if constexpr (Record) {
            recordEnd[i] = entry;
        }
        if (err > 0) { // the minor axis steps too
            pixel += diagonalPixel;
            if constexpr (Record) {
                entry += diagonalEntry;
            }
            err += errDiagonal;
        } else {
            pixel += majorPixel;
            if constexpr (Record) {
                entry += majorEntry;
            }
            err += errMajor;
        }
    }
}

// What a step of a line inside one colour bitmap adds to each stream, by direction: worked out
// once for all the lines of a call. Entries are (y << 16) | x, and a traced bitmap is at most
// 65535 on a side, so a step adds y's step times 65536 plus x's step, modulo 2^32.
struct ColourSteps {
    WalkStep alongX[2];      // by xStep < 0
    WalkStep alongY[2];      // by yStep < 0
    WalkStep diagonal[2][2]; // by xStep < 0, then yStep < 0

    explicit ColourSteps(ptrdiff_t stride) {
        for (int32_t k = 0; k < 2; ++k) {
            const int32_t step = k == 0 ? 1 : -1;
            alongX[k] = {step, uint32_t(step)};
            alongY[k] = {step * stride, uint32_t(step) * 65536u};
        }
        for (int32_t xk = 0; xk < 2; ++xk) {
            for (int32_t yk = 0; yk < 2; ++yk) {
                diagonal[xk][yk] = {alongX[xk].pixel + alongY[yk].pixel,
                                    alongX[xk].entry + alongY[yk].entry};
            }
        }
    }
};

// The same for the compiled pair, which depends on the bitmap's stride and its target's.
struct DirectionPairs {
    uint64_t major[8], diagonal[8];
    // Written out, as the directions are numbered: y-major ones first, going right then left,
    // each down then up.
    DirectionPairs(ptrdiff_t stride, ptrdiff_t target)
        : major{down(stride, target),
                0 - down(stride, target),
                down(stride, target),
                0 - down(stride, target),
                right,
                right,
                left,
                left},
          diagonal{right + down(stride, target), right - down(stride, target),
                   left + down(stride, target),  left - down(stride, target),
                   right + down(stride, target), right - down(stride, target),
                   left + down(stride, target),  left - down(stride, target)} {}

private:
    static constexpr uint64_t right = compiledPair(1, 1), left = compiledPair(-1, -1);
    static constexpr uint64_t down(ptrdiff_t stride, ptrdiff_t target) {
        return compiledPair(target, stride);
    }
};

// The plans of the short lines a body is made of, by (dx, dy) in [-reach, reach), worked out
// once by planLine: a line's set-up is then a look-up.
struct ShortPlans {
    static constexpr int32_t reach = 32;
    struct Plan {
        uint8_t major = 0;     // 0: (0, 0), which draws nothing
        uint8_t direction = 0; // xMajor * 4 + (xStep < 0) * 2 + (yStep < 0)
        // The walk's decision variable at the start (the bias in it) and what a step on the
        // major axis alone and a diagonal step add to it.
        int16_t err = 0, errMajor = 0, errDiagonal = 0;
    };
    static_assert(sizeof(Plan) == 8, "a plan is one load");
    Plan plans[2 * reach][2 * reach]; // by dy + reach, then dx + reach

    ShortPlans() {
        for (int32_t dy = -reach; dy < reach; ++dy) {
            for (int32_t dx = -reach; dx < reach; ++dx) {
                if (dx == 0 && dy == 0) {
                    continue;
                }
                const LinePlan p = planLine(dx, dy);
                plans[dy + reach][dx + reach] = {
                    uint8_t(p.major),
                    uint8_t((p.xMajor ? 4 : 0) + (p.xStep < 0 ? 2 : 0) + (p.yStep < 0 ? 1 : 0)),
                    int16_t(2 * p.minor - p.major + p.bias), int16_t(2 * p.minor),
                    int16_t(2 * p.minor - 2 * p.major)};
            }
        }
    }
};
const ShortPlans shortPlans;

[[gnu::always_inline]] inline void walkColourInside(const Surface& s, int32_t x0, int32_t y0,
                                                    const LinePlan& p, uint32_t pen,
                                                    const ColourSteps& steps, ColourTrace& trace) {
    const int64_t n = p.major;
    uint32_t* pixel = s.data + ptrdiff_t(y0) * s.stride + x0;
    const int64_t err = 2 * p.minor - p.major + p.bias; // the minor axis steps when err > 0
    const int64_t errMajor = 2 * p.minor;
    const int64_t errDiagonal = 2 * p.minor - 2 * p.major;
    if (trace.recording) {
        trace.room(n);
    }
    const int32_t xBack = p.xStep < 0 ? 1 : 0;
    const int32_t yBack = p.yStep < 0 ? 1 : 0;
    const WalkStep& major = p.xMajor ? steps.alongX[xBack] : steps.alongY[yBack];
    const WalkStep& diagonal = steps.diagonal[xBack][yBack];
    if (!trace.recording) {
        colourRun<false>(pixel, n, pen, err, errMajor, errDiagonal, major, diagonal, nullptr, 0);
        return;
    }
    // Lines walked here go into the pixels (a pending image is settled first), so their
    // entries are compiled, if at all, by the transfer that needs them.
    uint32_t* record = trace.bitmap->trace + trace.count;
    const uint32_t entry = (uint32_t(y0) << 16) | uint32_t(x0);
    colourRun<true>(pixel, n, pen, err, errMajor, errDiagonal, major, diagonal, record, entry);
    trace.count += int32_t(n);
}

// The target offset in a compiled pair.
constexpr uint32_t pairOffset(uint64_t pair) {
    return std::endian::native == std::endian::little ? uint32_t(pair) : uint32_t(pair >> 32);
}

// The owners of an image's pixels while its lines are drawn: for each pixel, 1 + the compiled
// entry that lists it, or nothing while no line has lit it since the last whole fill. One array
// per thread serves the image being drawn (the largest drawn so far sets its size); each whole
// fill starts a session of its own, numbered in the high 16 bits of the owners, so that the
// owners of earlier sessions need no clearing: they are all below the session's base. An image
// drawn again after another one's session has its entries own their pixels again.
struct OwnerScratch {
    uint32_t* owners = nullptr;
    int64_t size = 0;
    uint32_t session = 0;
    uint64_t serial = 0; // the image whose session it is
    OwnerScratch() = default;
    OwnerScratch(const OwnerScratch&) = delete;
    OwnerScratch& operator=(const OwnerScratch&) = delete;
    ~OwnerScratch() { freeWords(owners); }
};
thread_local OwnerScratch ownerScratch;

// The largest image whose pixels have owners; a larger one draws its lines into its pixels.
constexpr int64_t maxOwnedPixels = int64_t(1) << 22;

// The owners of b's pixels for its compiled entries, with the base their session counts from;
// null when there is no room for them.
uint32_t* ownersOf(Bitmap& b, uint32_t& base) {
    OwnerScratch& scratch = ownerScratch;
    if (b.ownerSession != 0 && scratch.serial == b.serial && scratch.session == b.ownerSession) {
        base = scratch.session << 16;
        return scratch.owners;
    }
    const int64_t pixels = int64_t(b.width) * b.height;
    if (pixels > maxOwnedPixels) {
        return nullptr;
    }
    if (scratch.size < pixels) {
        uint32_t* grown = allocateWords(pixels); // all 0: older than every session
        if (grown == nullptr) {
            return nullptr;
        }
        freeWords(scratch.owners);
        scratch.owners = grown;
        scratch.size = pixels;
        scratch.session = 0;
    }
    if (scratch.session == 0xFFFF) {
        std::fill(scratch.owners, scratch.owners + scratch.size, 0u);
        scratch.session = 0;
    }
    scratch.session += 1;
    scratch.serial = b.serial;
    b.ownerSession = scratch.session;
    base = scratch.session << 16;
    // The entries drawn so far own their pixels again.
    const uint32_t stride = uint32_t(b.compiledStride);
    const uint32_t* c = b.compiled();
    for (int32_t i = 0; i < b.compiledCount; ++i) {
        const uint32_t y = c[2 * i] / stride;
        const uint32_t x = c[2 * i] - y * stride;
        scratch.owners[ptrdiff_t(y) * b.width + x] = base + uint32_t(i) + 1;
    }
    return scratch.owners;
}

// The compiled entries of walkCompiledLines, (offset, colour) pairs, addressed by their owners:
// the entry of owner o (base + its index + 1) is at the address byOwner + 8 o, worked out
// modulo the address size, so that the walk keeps no pointer to the end of the entries and
// subtracts no base.
struct OwnedEntry {
    uint32_t offset;
    uint32_t colour;
};
static_assert(sizeof(OwnedEntry) == 8, "an entry is its two words");

inline uintptr_t entriesByOwner(uint32_t* compiled, uint32_t base) {
    return reinterpret_cast<uintptr_t>(compiled) - (uintptr_t(base) + 1) * sizeof(OwnedEntry);
}

inline OwnedEntry& entryOf(uintptr_t byOwner, uint64_t owner) {
    return *reinterpret_cast<OwnedEntry*>(byOwner + uintptr_t(owner) * sizeof(OwnedEntry));
}

// One line of walkCompiledLines, in pen, from pair for n steps: each pixel a new entry after
// the last one, or its entry's colour the pen where it has one. Returns the owner of the last
// entry listed.
[[gnu::always_inline]] inline uint32_t walkOwned(uint64_t pair, int64_t n, int64_t err,
                                                 int64_t errMajor, int64_t errDiagonal,
                                                 uint64_t majorPair, uint64_t diagonalPair,
                                                 uint32_t pen, uintptr_t byOwner, uint32_t last,
                                                 uint32_t* owners, uint32_t base) {
    // Counted in 64 bits, so that it indexes without being widened first.
    uint64_t next = last;
    // The minor axis steps when err > 0.
    for (; n != 0; --n) {
        uint32_t& owner = owners[pairIndex(pair)];
        if (owner <= base) {
            ++next;
            entryOf(byOwner, next) = {pairOffset(pair), pen};
            owner = uint32_t(next);
        } else {
            entryOf(byOwner, owner).colour = pen;
        }
        if (err > 0) {
            pair += diagonalPair;
            err += errDiagonal;
        } else {
            pair += majorPair;
            err += errMajor;
        }
    }
    return uint32_t(next);
}

// How walkCompiledLines walks a line: its steps, its decision variable at the start and what a
// step on the major axis alone and a diagonal step add to it, and its direction as the short
// plans number them.
struct OwnedWalk {
    int64_t n = 0;
    int64_t err = 0, errMajor = 0, errDiagonal = 0;
    int32_t direction = 0;
};

// The walk of a line too long for the short plans, worked out as they are.
[[gnu::noinline]] OwnedWalk longWalk(int64_t dx, int64_t dy) {
    const LinePlan p = planLine(dx, dy);
    return {p.major, 2 * p.minor - p.major + p.bias, 2 * p.minor, 2 * p.minor - 2 * p.major,
            (p.xMajor ? 4 : 0) + (p.xStep < 0 ? 2 : 0) + (p.yStep < 0 ? 1 : 0)};
}

// Room in b's entries for a line of `most` pixels after `used` entries, and for lines of a few
// pixels after it (`left` of them). False when the entries would pass their limit or no block
// can be had.
[[gnu::noinline]] bool roomForLine(Bitmap& b, int64_t used, int64_t most, int64_t left) {
    b.compiledCount = int32_t(used);
    const int64_t need = used + most + 8 * left;
    return (need <= b.traceLimit() || used + most <= b.traceLimit()) &&
           reserveEntries(b, std::min(need, b.traceLimit()));
}

// The usual case of drawing many lines: a pending colour bitmap compiled as it is drawn (a
// biot's image), its lines inside it. Each pixel a line lights is listed once in the compiled
// entries with the line's colour: a pixel lit before (the origin, where every arm starts, or
// where arms cross) keeps its entry and takes the new colour, as its pixel would, which its
// owner tells. The pixels themselves are not touched, nor the trace (deferred). Draws lines
// from the first while they lie inside, each in pens[k] (or pen when there are none), with room
// made for all their pixels, and returns how many it took; the caller draws the one it stopped
// at the general way. What is rare (a long line, a block grown) is out of line, so that the
// loop keeps what every line needs in registers.
[[gnu::noinline]] int32_t walkCompiledLines(Bitmap& b, const LineEnds* lines, int32_t count,
                                            uint32_t pen, Pen* const* pens, uint32_t* owners,
                                            uint32_t base) {
    const uint32_t width = uint32_t(b.width), height = uint32_t(b.height);
    const ptrdiff_t stride = b.width, target = b.compiledStride;
    // The entries' block may hold more than the trace may list (its size is rounded up to a
    // pool class); the trace limit is the room, so that the trace can always be written out.
    const uint32_t limit = uint32_t(b.traceLimit());
    uintptr_t byOwner = entriesByOwner(b.entries->words(), base);
    // The owner past the last one the entries have room for.
    uint32_t end = base + 1 + std::min(uint32_t(b.entries->capacity / 2), limit);
    uint32_t last = base + uint32_t(b.compiledCount);
    const DirectionPairs pairs(stride, target);
    // What one row adds to a pair.
    const uint64_t rowPair = compiledPair(target, stride);
    const LineEnds* l = lines;
    const LineEnds* const linesEnd = lines + count;
    for (; l != linesEnd; ++l) {
        const int32_t x0 = l->x0, y0 = l->y0, x1 = l->x1, y1 = l->y1;
        if (std::max(uint32_t(x0), uint32_t(x1)) >= width ||
            std::max(uint32_t(y0), uint32_t(y1)) >= height) {
            break;
        }
        // Inside, both ends are below 65536: the differences fit in 32 bits.
        const int32_t dx = x1 - x0;
        const int32_t dy = y1 - y0;
        const uint32_t column = uint32_t(dx + ShortPlans::reach);
        const uint32_t row = uint32_t(dy + ShortPlans::reach);
        OwnedWalk walk;
        if ((column | row) < uint32_t(2 * ShortPlans::reach)) {
            const ShortPlans::Plan plan = shortPlans.plans[row][column];
            walk = {plan.major, plan.err, plan.errMajor, plan.errDiagonal, plan.direction};
        } else {
            walk = longWalk(dx, dy);
        }
        // Room for every pixel the line lights: more, for it and a few like it, when the
        // entries have not. A body of lines past the limit goes into the pixels.
        if (walk.n >= int64_t(end - last)) {
            if (!roomForLine(b, last - base, walk.n, linesEnd - l)) {
                break;
            }
            byOwner = entriesByOwner(b.entries->words(), base);
            end = base + 1 + std::min(uint32_t(b.entries->capacity / 2), limit);
        }
        if (pens != nullptr) {
            pen = pens[l - lines]->pixel;
        }
        last = walkOwned(uint64_t(y0) * rowPair + compiledPair(x0, x0), walk.n, walk.err,
                         walk.errMajor, walk.errDiagonal, pairs.major[walk.direction],
                         pairs.diagonal[walk.direction], pen, byOwner, last, owners, base);
    }
    const int32_t used = int32_t(last - base);
    b.compiledCount = used;
    b.traceCount = used;
    b.compiledTraceCount = used;
    return int32_t(l - lines);
}

// Draws the line into s through plot(row, x) and returns the bounding box of what it drew. A
// traced bitmap (s is its surface) records the pixels, or loses its trace when they would not
// fit.
template <typename Plot>
PixelRect walkLine(const Surface& s, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Plot plot,
                   Bitmap* traced, const uint32_t* pen = nullptr, bool wantBox = true) {
    const int64_t dx = int64_t(x1) - x0;
    const int64_t dy = int64_t(y1) - y0;
    if ((dx == 0 && dy == 0) || s.empty()) {
        return {};
    }
    const LinePlan p = planLine(dx, dy);
    const int64_t majorStart = p.xMajor ? x0 : y0;
    const int64_t minorStart = p.xMajor ? y0 : x0;
    const int32_t majorStep = p.xMajor ? p.xStep : p.yStep;
    const int32_t minorStep = p.xMajor ? p.yStep : p.xStep;
    const int64_t majorLimit = (p.xMajor ? s.width : s.height) - 1;
    const int64_t minorLimit = (p.xMajor ? s.height : s.width) - 1;

    int64_t first = 0;
    int64_t last = p.major - 1;
    int64_t offset = 0;
    const bool inside = std::min(x0, x1) >= 0 && std::min(y0, y1) >= 0 &&
                        std::max(x0, x1) < s.width && std::max(y0, y1) < s.height;
    if (inside) {
        if (pen != nullptr) {
            ColourTrace trace(traced);
            walkColourInside(s, x0, y0, p, *pen, ColourSteps(s.stride), trace);
            trace.store();
            return wantBox ? insideBox(x0, y0, p) : PixelRect{};
        }
        return walkInside(s, x0, y0, p, plot, traced);
    }
    if (!clipSteps(p, majorStart, minorStart, majorStep, minorStep, majorLimit, minorLimit, first,
                   last, offset)) {
        return {};
    }
    int64_t err = int64_t(Wide(2) * p.minor - p.major + Wide(2) * p.minor * first -
                          Wide(2) * p.major * offset);
    const int64_t errMinorStep = 2 * p.minor - 2 * p.major;
    const int64_t errMajorStep = 2 * p.minor;
    const int64_t majorPos = majorStart + majorStep * first;
    const int64_t minorPos = minorStart + minorStep * offset;
    int32_t x = int32_t(p.xMajor ? majorPos : minorPos);
    int32_t y = int32_t(p.xMajor ? minorPos : majorPos);
    const int32_t majorX = p.xMajor ? majorStep : 0, majorY = p.xMajor ? 0 : majorStep;
    const int32_t minorX = p.xMajor ? 0 : minorStep, minorY = p.xMajor ? minorStep : 0;

    if (traced != nullptr && traced->traced && !reserveTrace(*traced, last - first + 1)) {
        traced->traced = false;
    }
    if (traced != nullptr && !traced->traced) {
        traced = nullptr;
    }

    const int32_t firstX = x, firstY = y;
    int32_t lastX = x, lastY = y;
    for (int64_t i = first; i <= last; ++i) {
        // The range above is exact; this only keeps a slip from ever writing outside.
        if (uint32_t(x) < uint32_t(s.width) && uint32_t(y) < uint32_t(s.height)) {
            plot(s.row(y), x);
            if (traced != nullptr) {
                traced->record(x, y);
            }
            lastX = x;
            lastY = y;
        }
        if (err + p.bias > 0) {
            x += minorX;
            y += minorY;
            err += errMinorStep;
        } else {
            err += errMajorStep;
        }
        x += majorX;
        y += majorY;
    }
    return {std::min(firstX, lastX), std::min(firstY, lastY), std::max(firstX, lastX) + 1,
            std::max(firstY, lastY) + 1};
}

// wantBox false: the caller has no use for the returned box, which may then be empty.
PixelRect drawLine(const Surface& s, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                   uint32_t penPixel, Bitmap* traced, bool wantBox = true) {
    if (s.monochrome) {
        // A pen draws 1 into a monochrome target only when it is white.
        if ((penPixel & rgbMask) == whitePixel) {
            return walkLine(
                s, x0, y0, x1, y1, [](uint32_t* row, int32_t x) { row[x >> 5] |= 1u << (x & 31); },
                traced);
        }
        return walkLine(
            s, x0, y0, x1, y1, [](uint32_t* row, int32_t x) { row[x >> 5] &= ~(1u << (x & 31)); },
            traced);
    }
    return walkLine(
        s, x0, y0, x1, y1, [penPixel](uint32_t* row, int32_t x) { row[x] = penPixel; }, traced,
        &penPixel, wantBox);
}

} // namespace

void DeviceContext::lineTo(int32_t x, int32_t y) {
    const int32_t fromX = x_;
    const int32_t fromY = y_;
    x_ = x;
    y_ = y;
    const uint32_t penPixel = pen_ != nullptr ? pen_->pixel : blackPixel;
    if (framebuffer_ != nullptr) {
        std::lock_guard lock(framebuffer_->mutex());
        framebuffer_->markDirty(
            drawLine(surfaceOf(*framebuffer_), fromX, fromY, x, y, penPixel, nullptr));
        return;
    }
    if (bitmap_ != nullptr && !bitmap_->stock) {
        drawLine(surfaceOf(bitmap_), fromX, fromY, x, y, penPixel, bitmap_, false);
    }
}

void DeviceContext::drawLines(const LineEnds* lines, int32_t count, Pen* const* pens) {
    if (count <= 0) {
        return;
    }
    x_ = lines[count - 1].x1;
    y_ = lines[count - 1].y1;
    const uint32_t selected = pen_ != nullptr ? pen_->pixel : blackPixel;
    const auto penOf = [selected, pens](int32_t k) {
        return pens == nullptr ? selected : pens[k]->pixel;
    };
    if (framebuffer_ != nullptr) {
        std::lock_guard lock(framebuffer_->mutex());
        const Surface s = surfaceOf(*framebuffer_);
        for (int32_t k = 0; k < count; ++k) {
            const LineEnds& l = lines[k];
            framebuffer_->markDirty(drawLine(s, l.x0, l.y0, l.x1, l.y1, penOf(k), nullptr));
        }
        return;
    }
    if (bitmap_ == nullptr || bitmap_->stock) {
        return;
    }
    Bitmap& b = *bitmap_;
    int32_t k = 0;
    if (!b.monochrome && b.pending && b.owned && b.compiledInSync() && b.compiledStride > 0) {
        // A pending image keeps its pixels unwritten as long as its lines go to the compiled
        // walk, its entries given room for lines of ten pixels to begin with (a body's lines
        // light about seven on the whole, so that few bodies need a larger block halfway).
        uint32_t base = 0;
        uint32_t* owners = nullptr;
        const int64_t guess = std::min(b.compiledCount + 10 * int64_t(count), b.traceLimit());
        if (reserveEntries(b, guess) && (owners = ownersOf(b, base)) != nullptr) {
            k = walkCompiledLines(b, lines, count, selected, pens, owners, base);
        }
    }
    if (k == count) {
        return;
    }
    // The rest go into the pixels, a pending bitmap's written out first.
    const Surface s = surfaceOf(bitmap_);
    if (s.empty()) {
        return;
    }
    for (; k < count; ++k) {
        const LineEnds& l = lines[k];
        drawLine(s, l.x0, l.y0, l.x1, l.y1, penOf(k), bitmap_, false);
    }
}

bool DeviceContext::repaintLines() {
    Bitmap* b = bitmap_;
    if (framebuffer_ != nullptr || b == nullptr || b->stock || !b->traced || b->monochrome ||
        b->background != blackPixel) {
        return false;
    }
    const uint32_t penPixel = pen_ != nullptr ? pen_->pixel : blackPixel;
    if (b->pending && b->compiledInSync() && b->entries != nullptr && b->entryWidth == 2) {
        // Each listed pixel takes the pen, in its entry: a mask that reads the same entries
        // reads only their offsets.
        uint32_t* c = b->entries->words();
        for (int32_t i = 0; i < b->compiledCount; ++i) {
            c[2 * i + 1] = penPixel;
        }
        return true;
    }
    if (!materializeTrace(*b) || !settle(*b)) {
        return false;
    }
    for (const uint32_t* entry = b->trace; entry != b->trace + b->traceCount; ++entry) {
        b->data[ptrdiff_t(*entry >> 16) * b->width + (*entry & 0xFFFFu)] = penPixel;
    }
    b->compiledTraceCount = -1; // its compiled colours are worked out again when needed
    return true;
}

bool DeviceContext::replayLines(const Bitmap* lines) {
    Bitmap* target = bitmap_;
    if (lines == nullptr || !lines->traced || framebuffer_ != nullptr || target == nullptr ||
        target->stock || target == lines || target->width != lines->width ||
        target->height != lines->height) {
        return false;
    }
    // Reading the lines' trace may write it out of their compiled entries.
    Bitmap& source = const_cast<Bitmap&>(*lines);
    const uint32_t penPixel = pen_ != nullptr ? pen_->pixel : blackPixel;
    const bool white = (penPixel & rgbMask) == whitePixel;
    // A mask made from an image's lines, black on white, while both wait: its black pixels are
    // exactly the image's traced ones, so it reads the image's compiled entries where they are.
    if (target->monochrome && target->pending && target->traced && target->traceCount == 0 &&
        target->background == 1 && !white && !source.monochrome && source.traceDeferred &&
        source.compiledInSync() && source.compiledStride > 0 && source.entries != nullptr &&
        source.traceCount <= target->traceLimit()) {
        releaseEntries(*target);
        target->entries = source.entries;
        target->entries->holders += 1;
        target->entryWidth = 2;
        target->traceCount = source.traceCount;
        target->compiledCount = source.compiledCount;
        target->compiledStride = source.compiledStride;
        target->compiledEpoch = target->traceEpoch;
        target->compiledTraceCount = target->traceCount;
        target->traceDeferred = true;
        return true;
    }
    if (!materializeTrace(source)) {
        return false;
    }
    // The target's trace takes the same pixels, as the lines would have given it.
    const bool fits =
        target->traced && materializeTrace(*target) && reserveTrace(*target, source.traceCount);
    // Only a pending mask takes black lines as its trace alone; any other pending target gets
    // its pixels first.
    if (target->pending && (white || !fits || !target->monochrome) && !settle(*target)) {
        return true; // no block for its pixels: the lines draw nothing
    }
    const bool pending = target->pending;
    const uint32_t* entry = source.trace;
    const uint32_t* end = source.trace + source.traceCount;
    if (target->traced) {
        if (fits) {
            std::copy(entry, end, target->trace + target->traceCount);
            target->traceCount += source.traceCount;
        } else {
            target->traced = false;
        }
    }
    if (pending) {
        return true;
    }
    if (!reservePixels(*target)) {
        return true;
    }
    if (target->monochrome) {
        const ptrdiff_t stride = monoWordsPerRow(target->width);
        uint32_t* data = target->data;
        if (white) {
            for (; entry != end; ++entry) {
                const ptrdiff_t x = *entry & 0xFFFFu;
                data[ptrdiff_t(*entry >> 16) * stride + (x >> 5)] |= 1u << (x & 31);
            }
        } else {
            for (; entry != end; ++entry) {
                const ptrdiff_t x = *entry & 0xFFFFu;
                data[ptrdiff_t(*entry >> 16) * stride + (x >> 5)] &= ~(1u << (x & 31));
            }
        }
    } else {
        for (; entry != end; ++entry) {
            target->data[ptrdiff_t(*entry >> 16) * target->width + (*entry & 0xFFFFu)] = penPixel;
        }
    }
    return true;
}

} // namespace platform::gdi

} // namespace quorvane
