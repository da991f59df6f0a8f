// Bit-block transfers between any two contexts.
//
// The hot paths are the World's: OR a biot's colour image onto the window and AND its
// monochrome mask onto it, a few hundred of each per frame, about 30 x 30 pixels apiece. Both are
// row loops over plain pointers, chosen once per transfer and working four pixels at a time; a
// monochrome row is read 32 pixels to a word and widened to black and white through a table of
// the sixteen patterns of four bits.
//
// A transfer within one surface reads every source pixel before it is overwritten (rows bottom up
// when moving down, pixels right to left when moving right), as a copy through a scratch block
// would, without one.

#include "platform/gdi/GdiInternal.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace quorvane {

namespace platform::gdi {

namespace {

struct Span {
    int32_t x = 0, y = 0;   // destination
    int32_t sx = 0, sy = 0; // source
    int32_t w = 0, h = 0;
};

// Clips the transfer to both surfaces on every side; false when nothing is left.
bool clipSpan(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, const Surface& d,
              const Surface& s, Span& out) {
    // The usual case, a biot's bitmap inside the window: nothing to clip.
    if (w > 0 && h > 0 && x >= 0 && y >= 0 && sx >= 0 && sy >= 0 && int64_t(x) + w <= d.width &&
        int64_t(y) + h <= d.height && int64_t(sx) + w <= s.width && int64_t(sy) + h <= s.height) {
        out = {x, y, sx, sy, w, h};
        return true;
    }
    int64_t dx = x, dy = y, ssx = sx, ssy = sy, ww = w, hh = h;
    auto clipAxis = [](int64_t& dst, int64_t& src, int64_t& len, int64_t dstSize, int64_t srcSize) {
        const int64_t lead = std::max({int64_t(0), -dst, -src});
        dst += lead;
        src += lead;
        len -= lead;
        len = std::min({len, dstSize - dst, srcSize - src});
    };
    clipAxis(dx, ssx, ww, d.width, s.width);
    clipAxis(dy, ssy, hh, d.height, s.height);
    if (ww <= 0 || hh <= 0) {
        return false;
    }
    out = {int32_t(dx), int32_t(dy), int32_t(ssx), int32_t(ssy), int32_t(ww), int32_t(hh)};
    return true;
}

inline bool bitAt(const uint32_t* row, int32_t x) {
    return ((row[x >> 5] >> (x & 31)) & 1) != 0;
}

inline void applyBit(uint32_t* row, int32_t x, bool bit, RasterOp op) {
    const uint32_t m = 1u << (x & 31);
    uint32_t& word = row[x >> 5];
    switch (op) {
    case RasterOp::Copy:
        word = bit ? (word | m) : (word & ~m);
        break;
    case RasterOp::Or:
        if (bit) {
            word |= m;
        }
        break;
    case RasterOp::And:
        if (!bit) {
            word &= ~m;
        }
        break;
    }
}

// Row order for a transfer that may read and write the same pixels.
struct Order {
    bool bottomUp = false;
    bool rightToLeft = false;
};

Order orderFor(const Surface& d, const Surface& s, const Span& sp) {
    if (d.data != s.data) {
        return {};
    }
    return {sp.y > sp.sy, sp.y == sp.sy && sp.x > sp.sx};
}

template <typename RowFn>
void forEachRow(const Span& sp, Order order, RowFn fn) {
    for (int32_t r = 0; r < sp.h; ++r) {
        const int32_t rr = order.bottomUp ? sp.h - 1 - r : r;
        fn(sp.y + rr, sp.sy + rr);
    }
}

// Four pixels at once. All four source pixels are read before any is written, as a copy
// within one surface needs; in that form the compiler makes one vector load, operation and
// store of them (SSE2 on every x86-64 processor).
template <RasterOp op>
inline void applyFour(uint32_t* dst, const uint32_t* src) {
    uint32_t value[4];
    std::memcpy(value, src, sizeof value);
    if constexpr (op != RasterOp::Copy) {
        uint32_t target[4];
        std::memcpy(target, dst, sizeof target);
        for (int32_t k = 0; k < 4; ++k) {
            value[k] = op == RasterOp::Or ? (target[k] | value[k]) : (target[k] & value[k]);
        }
    }
    std::memcpy(dst, value, sizeof value);
}

template <RasterOp op>
inline void applyOne(uint32_t* dst, uint32_t value) {
    if constexpr (op == RasterOp::Copy) {
        *dst = value;
    } else if constexpr (op == RasterOp::Or) {
        *dst |= value;
    } else {
        *dst &= value;
    }
}

// Left to right; safe within one surface when the target starts at or before the source.
template <RasterOp op>
void colourRowForward(uint32_t* dst, const uint32_t* src, int32_t n) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        applyFour<op>(dst + i, src + i);
    }
    for (; i < n; ++i) {
        applyOne<op>(dst + i, src[i]);
    }
}

template <RasterOp op>
void colourRowBackward(uint32_t* dst, const uint32_t* src, int32_t n) {
    for (int32_t i = n - 1; i >= 0; --i) {
        applyOne<op>(dst + i, src[i]);
    }
}

template <RasterOp op>
void colourToColourAs(const Surface& d, const Surface& s, const Span& sp) {
    const Order order = orderFor(d, s, sp);
    forEachRow(sp, order, [&](int32_t y, int32_t sy) {
        uint32_t* dst = d.row(y) + sp.x;
        const uint32_t* src = s.row(sy) + sp.sx;
        if constexpr (op == RasterOp::Copy) {
            std::memmove(dst, src, size_t(sp.w) * sizeof(uint32_t));
        } else if (order.rightToLeft) {
            colourRowBackward<op>(dst, src, sp.w);
        } else {
            colourRowForward<op>(dst, src, sp.w);
        }
    });
}

// The black-or-white pixels of each group of four monochrome bits, bit 0 first.
struct NibbleTable {
    alignas(16) uint32_t pixels[16][4];
    constexpr NibbleTable() : pixels{} {
        for (uint32_t n = 0; n < 16; ++n) {
            for (uint32_t k = 0; k < 4; ++k) {
                pixels[n][k] = ((n >> k) & 1u) != 0 ? whitePixel : blackPixel;
            }
        }
    }
};
constexpr NibbleTable nibbles;

// One row of a monochrome source: 0 becomes black and 1 white, then the operation. The bits are
// gathered 32 at a time from wherever the source column starts, then widened four at a time.
template <RasterOp op>
void monoRowToColour(uint32_t* dst, const uint32_t* src, int32_t sx, int32_t n) {
    for (int32_t i = 0; i < n; i += 32) {
        const int32_t bit = sx + i;
        const int32_t shift = bit & 31;
        const int32_t count = std::min(32, n - i);
        uint32_t bits = src[bit >> 5] >> shift;
        if (shift != 0 && count > 32 - shift) {
            bits |= src[(bit >> 5) + 1] << (32 - shift);
        }
        uint32_t* out = dst + i;
        int32_t k = 0;
        for (; k + 4 <= count; k += 4, bits >>= 4) {
            applyFour<op>(out + k, nibbles.pixels[bits & 15]);
        }
        for (; k < count; ++k, bits >>= 1) {
            applyOne<op>(out + k, (bits & 1u) != 0 ? whitePixel : blackPixel);
        }
    }
}

template <RasterOp op>
void monoToColourAs(const Surface& d, const Surface& s, const Span& sp) {
    forEachRow(sp, {}, [&](int32_t y, int32_t sy) {
        monoRowToColour<op>(d.row(y) + sp.x, s.row(sy), sp.sx, sp.w);
    });
}

void colourToColour(const Surface& d, const Surface& s, const Span& sp, RasterOp op) {
    switch (op) {
    case RasterOp::Copy:
        colourToColourAs<RasterOp::Copy>(d, s, sp);
        break;
    case RasterOp::Or:
        colourToColourAs<RasterOp::Or>(d, s, sp);
        break;
    case RasterOp::And:
        colourToColourAs<RasterOp::And>(d, s, sp);
        break;
    }
}

void monoToColour(const Surface& d, const Surface& s, const Span& sp, RasterOp op) {
    switch (op) {
    case RasterOp::Copy:
        monoToColourAs<RasterOp::Copy>(d, s, sp);
        break;
    case RasterOp::Or:
        monoToColourAs<RasterOp::Or>(d, s, sp);
        break;
    case RasterOp::And:
        monoToColourAs<RasterOp::And>(d, s, sp);
        break;
    }
}

// White becomes 1 and every other colour 0, then the operation on bits.
void colourToMono(const Surface& d, const Surface& s, const Span& sp, RasterOp op) {
    forEachRow(sp, {}, [&](int32_t y, int32_t sy) {
        uint32_t* dst = d.row(y);
        const uint32_t* src = s.row(sy) + sp.sx;
        for (int32_t i = 0; i < sp.w; ++i) {
            applyBit(dst, sp.x + i, (src[i] & rgbMask) == whitePixel, op);
        }
    });
}

void monoToMono(const Surface& d, const Surface& s, const Span& sp, RasterOp op) {
    const Order order = orderFor(d, s, sp);
    forEachRow(sp, order, [&](int32_t y, int32_t sy) {
        uint32_t* dst = d.row(y);
        const uint32_t* src = s.row(sy);
        for (int32_t k = 0; k < sp.w; ++k) {
            const int32_t i = order.rightToLeft ? sp.w - 1 - k : k;
            applyBit(dst, sp.x + i, bitAt(src, sp.sx + i), op);
        }
    });
}

// The compiled entries' own transfers: OR each (offset, colour) pair into the target, or blacken
// the pixel of each entry of `width` words (the offset first). Eight entries a turn, up to a
// bound worked out once: the loop's own steps are a large part of what a pixel costs.
void orEntries(uint32_t* origin, const uint32_t* c, int32_t count) {
    const uint32_t* const eights = c + ptrdiff_t(count / 8) * 16;
    const uint32_t* const end = c + ptrdiff_t(count) * 2;
    for (; c != eights; c += 16) {
        origin[c[0]] |= c[1];
        origin[c[2]] |= c[3];
        origin[c[4]] |= c[5];
        origin[c[6]] |= c[7];
        origin[c[8]] |= c[9];
        origin[c[10]] |= c[11];
        origin[c[12]] |= c[13];
        origin[c[14]] |= c[15];
    }
    for (; c != end; c += 2) {
        origin[c[0]] |= c[1];
    }
}

template <ptrdiff_t width>
void blackenEntries(uint32_t* origin, const uint32_t* c, int32_t count) {
    const uint32_t* const eights = c + ptrdiff_t(count / 8) * 8 * width;
    const uint32_t* const end = c + ptrdiff_t(count) * width;
    for (; c != eights; c += 8 * width) {
        origin[c[0]] = blackPixel;
        origin[c[width]] = blackPixel;
        origin[c[2 * width]] = blackPixel;
        origin[c[3 * width]] = blackPixel;
        origin[c[4 * width]] = blackPixel;
        origin[c[5 * width]] = blackPixel;
        origin[c[6 * width]] = blackPixel;
        origin[c[7 * width]] = blackPixel;
    }
    for (; c != end; c += width) {
        origin[*c] = blackPixel;
    }
}

// The traced pixels of src onto a colour target, when they are all the transfer can change:
// OR of a colour source traced on black, or AND of a monochrome one traced on white (a white
// source pixel ANDs as 0x00FFFFFF, which keeps every 0x00RRGGBB pixel as it is). Each target
// pixel depends on its own source pixel only, so the order of the entries does not matter and
// a pixel listed twice is applied twice to the same effect.
// Works the trace of src out for targets of the given stride (see Bitmap::compiled); false
// when the offsets would not fit in 32 bits.
bool compileTrace(Bitmap& src, ptrdiff_t stride) {
    if (src.compiledInSync() && src.compiledStride == stride) {
        return true;
    }
    if (stride <= 0 || (int64_t(src.height) - 1) * stride + src.width > INT32_MAX) {
        return false;
    }
    if (!materializeTrace(src) || (!src.pending && !reservePixels(src))) {
        return false;
    }
    const uint32_t* entry = src.trace;
    const uint32_t* end = src.trace + src.traceCount;
    if (!src.monochrome && src.pending) {
        // A pending image's colours are in its entries, in the trace's order: only their
        // offsets change, in a block of its own.
        if (!reserveEntries(src, src.traceCount)) {
            return false;
        }
        uint32_t* out = src.entries->words();
        for (; entry != end; ++entry, out += 2) {
            out[0] = uint32_t(ptrdiff_t(*entry >> 16) * stride + (*entry & 0xFFFFu));
        }
    } else {
        src.entryWidth = src.monochrome ? 1 : 2;
        src.compiledCount = 0;
        if (!reserveEntries(src, src.traceCount)) {
            return false;
        }
        uint32_t* const first = src.entries->words();
        uint32_t* out = first;
        if (src.monochrome) {
            const ptrdiff_t srcStride = monoWordsPerRow(src.width);
            for (; entry != end; ++entry) {
                const ptrdiff_t x = *entry & 0xFFFFu;
                const ptrdiff_t y = *entry >> 16;
                *out = uint32_t(y * stride + x);
                // Only the black pixels change the target of an AND; pending ones all are.
                out +=
                    src.pending ? 1u : ((src.data[y * srcStride + (x >> 5)] >> (x & 31)) & 1u) ^ 1u;
            }
        } else {
            for (; entry != end; ++entry, out += 2) {
                const ptrdiff_t x = *entry & 0xFFFFu;
                const ptrdiff_t y = *entry >> 16;
                out[0] = uint32_t(y * stride + x);
                out[1] = src.data[y * src.width + x];
            }
        }
        src.compiledCount = int32_t((out - first) / src.entryWidth);
    }
    if (!src.monochrome) {
        src.compiledCount = src.traceCount;
    }
    src.compiledEpoch = src.traceEpoch;
    src.compiledTraceCount = src.traceCount;
    src.compiledStride = int32_t(stride);
    return true;
}

bool tracedTransfer(const Surface& d, Bitmap& src, const Span& sp, RasterOp op) {
    if (!src.traced || d.monochrome || d.data == src.data) {
        return false;
    }
    const bool orColour = op == RasterOp::Or && !src.monochrome && src.background == blackPixel;
    const bool andMono = op == RasterOp::And && src.monochrome && src.background == 1;
    if (!orColour && !andMono) {
        return false;
    }
    if (sp.sx == 0 && sp.sy == 0 && sp.w == src.width && sp.h == src.height) {
        // The whole bitmap lands inside the target (the usual case): no entry needs checking.
        uint32_t* origin = d.row(sp.y) + sp.x;
        const ptrdiff_t stride = d.stride;
        if (compileTrace(src, stride)) {
            const uint32_t* c = src.compiled();
            if (orColour) {
                orEntries(origin, c, src.compiledCount);
            } else if (src.entryWidth == 2) {
                blackenEntries<2>(origin, c, src.compiledCount);
            } else {
                blackenEntries<1>(origin, c, src.compiledCount);
            }
            return true;
        }
        if (!settle(src)) {
            return true; // no block for its pixels: nothing to transfer
        }
        const uint32_t* entry = src.trace;
        const uint32_t* end = src.trace + src.traceCount;
        if (orColour) {
            for (; entry != end; ++entry) {
                const ptrdiff_t x = *entry & 0xFFFFu;
                const ptrdiff_t y = *entry >> 16;
                origin[y * stride + x] |= src.data[y * src.width + x];
            }
        } else {
            const ptrdiff_t srcStride = monoWordsPerRow(src.width);
            for (; entry != end; ++entry) {
                const ptrdiff_t x = *entry & 0xFFFFu;
                const ptrdiff_t y = *entry >> 16;
                if (((src.data[y * srcStride + (x >> 5)] >> (x & 31)) & 1u) == 0) {
                    origin[y * stride + x] = blackPixel;
                }
            }
        }
        return true;
    }
    if (!settle(src)) {
        return true;
    }
    const uint32_t* entry = src.trace;
    const uint32_t* end = src.trace + src.traceCount;
    // Target index of source pixel (x, y): (y + offsetY) * stride + x + offsetX.
    const ptrdiff_t offsetX = ptrdiff_t(sp.x) - sp.sx;
    const ptrdiff_t offsetY = ptrdiff_t(sp.y) - sp.sy;
    const uint32_t spanW = uint32_t(sp.w);
    const uint32_t spanH = uint32_t(sp.h);
    if (orColour) {
        for (; entry != end; ++entry) {
            const int32_t x = int32_t(*entry & 0xFFFFu);
            const int32_t y = int32_t(*entry >> 16);
            if (uint32_t(x - sp.sx) < spanW && uint32_t(y - sp.sy) < spanH) {
                d.data[(y + offsetY) * d.stride + x + offsetX] |=
                    src.data[ptrdiff_t(y) * src.width + x];
            }
        }
    } else {
        const int32_t srcStride = monoWordsPerRow(src.width);
        for (; entry != end; ++entry) {
            const int32_t x = int32_t(*entry & 0xFFFFu);
            const int32_t y = int32_t(*entry >> 16);
            if (uint32_t(x - sp.sx) < spanW && uint32_t(y - sp.sy) < spanH &&
                !bitAt(src.data + ptrdiff_t(y) * srcStride, x)) {
                d.data[(y + offsetY) * d.stride + x + offsetX] = blackPixel;
            }
        }
    }
    return true;
}

// A biot's show or erase, the usual transfer: the whole of a traced bitmap inside a window,
// OR of an image or AND of a mask, through its entries compiled for the window's rows. False,
// having done nothing, when the transfer is not such a one. The caller holds the window's lock.
bool showsWholeLocked(Framebuffer& frame, Bitmap& b, int32_t x, int32_t y, int32_t w, int32_t h,
                      RasterOp op) {
    const bool orColour = op == RasterOp::Or && !b.monochrome && b.background == blackPixel;
    const bool andMono = op == RasterOp::And && b.monochrome && b.background == 1;
    if (!b.traced || (!orColour && !andMono) || w != b.width || h != b.height || x < 0 || y < 0) {
        return false;
    }
    const int32_t stride = frame.width();
    // Compiled for the window already, as a biot's bitmaps are after their first transfer.
    const bool compiled = b.compiledInSync() && b.compiledStride == stride;
    if (int64_t(x) + w > stride || int64_t(y) + h > frame.height() || frame.pixels() == nullptr ||
        !(compiled || compileTrace(b, stride))) {
        return false;
    }
    uint32_t* origin = frame.pixels() + ptrdiff_t(y) * stride + x;
    if (orColour) {
        orEntries(origin, b.compiled(), b.compiledCount);
    } else if (b.entryWidth == 2) {
        blackenEntries<2>(origin, b.compiled(), b.compiledCount);
    } else {
        blackenEntries<1>(origin, b.compiled(), b.compiledCount);
    }
    frame.markDirty({x, y, x + w, y + h});
    return true;
}

bool showsWhole(Framebuffer& frame, Bitmap& b, int32_t x, int32_t y, int32_t w, int32_t h,
                int32_t sx, int32_t sy, RasterOp op) {
    if (sx != 0 || sy != 0 || !b.traced) {
        return false;
    }
    std::lock_guard lock(frame.mutex());
    return showsWholeLocked(frame, b, x, y, w, h, op);
}

// The framebuffer locks a transfer holds, released when it ends.
struct FrameLocks {
    std::mutex* held[2] = {nullptr, nullptr};
    FrameLocks() = default;
    FrameLocks(const FrameLocks&) = delete;
    FrameLocks& operator=(const FrameLocks&) = delete;
    ~FrameLocks() {
        for (std::mutex* mutex : held) {
            if (mutex != nullptr) {
                mutex->unlock();
            }
        }
    }
};

} // namespace

bool DeviceContext::bitBlt(int32_t x, int32_t y, int32_t w, int32_t h, DeviceContext& src,
                           int32_t sx, int32_t sy, RasterOp op) {
    if (w < 0 || h < 0) {
        return false;
    }
    if (framebuffer_ != nullptr && src.framebuffer_ == nullptr && src.bitmap_ != nullptr &&
        showsWhole(*framebuffer_, *src.bitmap_, x, y, w, h, sx, sy, op)) {
        return true;
    }
    Framebuffer* dstFrame = framebuffer_;
    Framebuffer* srcFrame = src.framebuffer_;
    FrameLocks locks;
    if (dstFrame != nullptr && srcFrame != nullptr && dstFrame != srcFrame) {
        std::lock(dstFrame->mutex(), srcFrame->mutex());
        locks.held[0] = &dstFrame->mutex();
        locks.held[1] = &srcFrame->mutex();
    } else if (dstFrame != nullptr || srcFrame != nullptr) {
        locks.held[0] = &(dstFrame != nullptr ? dstFrame : srcFrame)->mutex();
        locks.held[0]->lock();
    }

    const Surface d = dstFrame != nullptr                       ? surfaceOf(*dstFrame)
                      : (bitmap_ != nullptr && !bitmap_->stock) ? surfaceOf(bitmap_)
                                                                : Surface{};
    // A pending source is settled only when the transfer reads its pixels; until then only its
    // size counts.
    Surface s = srcFrame != nullptr ? surfaceOf(*srcFrame) : viewOf(src.bitmap_);
    Span sp;
    if (d.empty() || s.width <= 0 || s.height <= 0 || (srcFrame != nullptr && s.empty()) ||
        !clipSpan(x, y, w, h, sx, sy, d, s, sp)) {
        return true;
    }
    if (dstFrame == nullptr) {
        bitmap_->traced = false; // what a transfer draws is not traced
    }
    const bool traced = srcFrame == nullptr && tracedTransfer(d, *src.bitmap_, sp, op);
    if (!traced && srcFrame == nullptr) {
        s = surfaceOf(src.bitmap_);
        if (s.empty()) {
            return true; // no block for its pixels: nothing to transfer
        }
    }
    if (traced) {
        // Only the traced pixels could change, and they have.
    } else if (d.monochrome) {
        if (s.monochrome) {
            monoToMono(d, s, sp, op);
        } else {
            colourToMono(d, s, sp, op);
        }
    } else if (s.monochrome) {
        monoToColour(d, s, sp, op);
    } else {
        colourToColour(d, s, sp, op);
    }
    if (dstFrame != nullptr) {
        dstFrame->markDirty({sp.x, sp.y, sp.x + sp.w, sp.y + sp.h});
    }
    return true;
}

bool DeviceContext::bitBltBitmap(int32_t x, int32_t y, int32_t w, int32_t h, DeviceContext& memory,
                                 Bitmap* bitmap, RasterOp op) {
    if (framebuffer_ != nullptr && bitmap != nullptr && !bitmap->stock && w >= 0 && h >= 0 &&
        showsWhole(*framebuffer_, *bitmap, x, y, w, h, 0, 0, op)) {
        return true;
    }
    Bitmap* previous = memory.selectBitmap(bitmap);
    const bool done = bitBlt(x, y, w, h, memory, 0, 0, op);
    memory.selectBitmap(previous);
    return done;
}

void DeviceContext::bitBltBitmaps(const BitmapTransfer* transfers, int32_t count,
                                  DeviceContext& memory) {
    int32_t k = 0;
    while (k < count) {
        if (framebuffer_ != nullptr) {
            // The usual ones, in order, under one hold of the window's lock.
            std::lock_guard lock(framebuffer_->mutex());
            for (; k < count; ++k) {
                const BitmapTransfer& t = transfers[k];
                if (t.bitmap == nullptr || t.bitmap->stock || t.w < 0 || t.h < 0 ||
                    !showsWholeLocked(*framebuffer_, *t.bitmap, t.x, t.y, t.w, t.h, t.op)) {
                    break;
                }
            }
        }
        if (k < count) {
            const BitmapTransfer& t = transfers[k];
            (void)bitBltBitmap(t.x, t.y, t.w, t.h, memory, t.bitmap, t.op);
            ++k;
        }
    }
}

} // namespace platform::gdi

} // namespace quorvane
