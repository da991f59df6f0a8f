#pragma once
// What the raster's source files share: the bitmap and pen objects behind the opaque handles, and
// the plain view of pixels that drawing and transfers work on.

#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace quorvane {

namespace platform::gdi {

constexpr uint32_t whitePixel = 0x00FFFFFF;
constexpr uint32_t blackPixel = 0x00000000;
constexpr uint32_t rgbMask = 0x00FFFFFF;

// Largest pixel buffer we agree to make, in bytes; bigger requests fail like an allocation does.
constexpr int64_t maxSurfaceBytes = int64_t(1) << 30;

// Monochrome rows are 32-bit words, pixel x in bit (x & 31) of word (x >> 5).
constexpr int32_t monoWordsPerRow(int32_t width) {
    return int32_t((int64_t(width) + 31) >> 5);
}

// Words from the raster's pools (Bitmap.cpp): a block of at least `bytes`, its real size in
// blockBytes, or null when none can be had; and its return. Pixels, traces and compiled entries
// live in such blocks, each apart from its bitmap, so that a bitmap holds only the ones it uses.
uint32_t* takeWords(int64_t bytes, int64_t& blockBytes);
void giveWords(uint32_t* block, int64_t blockBytes);

// A block of compiled entries (Bitmap::entries) with the count of the bitmaps that read it: a
// biot's mask is made of its image's lines, so the image's (offset, colour) pairs list the mask's
// black pixels too, and the mask reads them where they are. Shared, it is never written again;
// a bitmap that compiles anew takes a block of its own.
struct EntryBlock {
    int32_t holders = 0;
    int32_t capacity = 0; // words after the header
    [[nodiscard]] uint32_t* words() { return reinterpret_cast<uint32_t*>(this + 1); }
    [[nodiscard]] const uint32_t* words() const {
        return reinterpret_cast<const uint32_t*>(this + 1);
    }
};
static_assert(sizeof(EntryBlock) == 8, "entries follow the header in whole words");

class Bitmap {
public:
    int32_t width = 0;
    int32_t height = 0;
    bool monochrome = false;
    // The 1 x 1 monochrome bitmap every new context starts with. It is shared by all contexts on
    // every thread, so it is never drawn into and never deleted.
    bool stock = false;
    // How many contexts hold it selected; deleting a selected bitmap is a programmer error.
    int32_t selections = 0;
    // Colour: width * height pixels. Monochrome: height rows of monoWordsPerRow(width) words.
    // Made when something first needs them (pixelsOf); until then null, and every pixel is 0
    // (black, or bit 0) but for those the trace gives while the bitmap is pending.
    uint32_t* data = nullptr;

    // The trace: while the bitmap has been drawn only by fills of the whole of it and by lines,
    // it lists every pixel a line has lit since the last whole fill, and every other pixel
    // holds `background`. A biot's image (lines on black) and mask (lines on white) are such
    // bitmaps, and their lines light a few hundred of their thousands of pixels, so a transfer
    // that leaves the target alone wherever the source shows its background (OR of a black
    // colour bitmap, AND of a white monochrome one) visits only the listed pixels, and the next
    // whole fill in the background resets only them. Entries are (y << 16) | x; a pixel may be
    // listed twice. Anything else drawn into the bitmap ends the trace until the next whole
    // fill; so does a line that would take it past traceLimit(). Its entries have a block of
    // their own, made and grown as lines need room (reserveTrace).
    bool traced = false;
    uint32_t background = 0; // a colour pixel, or the bit 0 or 1 of a monochrome bitmap
    int32_t traceCount = 0;
    int32_t traceCapacity = 0;
    uint32_t* trace = nullptr;

    // The pixels are not written yet; they are worked out only when something reads them or
    // draws them otherwise than the trace can say (settle).
    // - A monochrome bitmap: every pixel is white but the traced ones, which are black. A mask
    //   filled white and given an image's lines in black is used by AND transfers that only
    //   need its trace.
    // - A colour bitmap: every pixel is black but the traced ones. An image filled black and
    //   given its lines is used by OR transfers that only need its compiled entries, so its
    //   pixels are never touched: each pixel a line lights is listed once, with the colour of
    //   the last line through it (as in the pixels), which the drawing thread's owners of
    //   pixels find for it (LineDrawing.cpp).
    bool pending = false;
    // Made for a window: a pending colour image of it is compiled as its lines are drawn.
    bool owned = false;
    // The largest number of entries an owned image may have, so that 1 + an entry fits the 16
    // bits the owners keep of it.
    static constexpr int32_t maxOwnedEntries = 0xFFFE;

    // While set, the trace's entries are not written: the compiled entries list the same
    // pixels, in order, one each, as offsets in targets of compiledStride (which is no less
    // than the width), and materializeTrace works the entries out from them when something
    // needs them. Only a pending bitmap's trace is deferred so, and only while its compiled
    // entries are in sync.
    bool traceDeferred = false;

    // Every fill and every reset of the trace counts here, so that what was worked out from
    // the trace (below) can tell it is out of date.
    uint32_t traceEpoch = 0;

    // The trace worked out for transfers onto targets of one row stride: the target offset
    // y * stride + x of every traced pixel that a transfer changes (for a colour bitmap the
    // trace's entries in order, each followed by its pixel's colour; for a monochrome one its
    // black pixels, or the pairs of the image it was made from), so that a transfer of the
    // whole bitmap only walks these. Valid while compiledEpoch, compiledTraceCount and
    // compiledStride still match. The entries take entryWidth words each (the offset first).
    uint32_t compiledEpoch = 0;
    int32_t compiledTraceCount = -1;
    int32_t compiledStride = 0;
    int32_t compiledCount = 0;
    int32_t entryWidth = 1;
    EntryBlock* entries = nullptr;

    // The stride of the target this bitmap is most likely transferred to (the window it was
    // made compatible with), or 0. A colour bitmap traced on black that has one is compiled as
    // its lines are drawn, instead of on its first transfer.
    int32_t strideHint = 0;
    // This bitmap among all made by the process, which the owners of pixels know it by.
    uint64_t serial = 0;
    // The owners' session of the last whole fill (LineDrawing.cpp).
    uint32_t ownerSession = 0;

    [[nodiscard]] bool compiledInSync() const {
        return compiledEpoch == traceEpoch && compiledTraceCount == traceCount;
    }
    [[nodiscard]] const uint32_t* compiled() const {
        return entries != nullptr ? entries->words() : nullptr;
    }
    // Room for this many entries in all: the trace (and its compiled form) may have no more.
    [[nodiscard]] int64_t traceLimit() const {
        if (width > 0xFFFF || height > 0xFFFF) {
            return 0;
        }
        const int64_t limit = 8 * (int64_t(width) + height) + 32;
        return owned && !monochrome ? std::min<int64_t>(limit, maxOwnedEntries) : limit;
    }
    // After a whole fill: an empty trace is compiled for the hinted stride from the start, when
    // every offset in such a target fits in 31 bits (as compiling for a transfer requires) and
    // tells its pixel's place (the bitmap is no wider than the target's rows).
    void startCompiling() {
        if (strideHint > 0 && !monochrome && background == 0 && width <= strideHint &&
            (int64_t(height) - 1) * strideHint + width <= INT32_MAX) {
            compiledEpoch = traceEpoch;
            compiledTraceCount = 0;
            compiledStride = strideHint;
            compiledCount = 0;
            entryWidth = 2;
        }
    }

    // Records pixel (x, y) in the trace; the caller has made sure there is room.
    void record(int32_t x, int32_t y) { trace[traceCount++] = (uint32_t(y) << 16) | uint32_t(x); }
};

// The largest side a traced bitmap may have: trace entries keep x and y in 16 bits each.
constexpr int32_t maxTracedSide = 0xFFFF;

// Sets every traced pixel back to the background and empties the trace.
void resetTraced(Bitmap& bitmap);
// Writes out a deferred trace (Bitmap::traceDeferred) from the compiled entries; false, the
// bitmap then without its trace, when there is no room for it.
bool materializeTrace(Bitmap& bitmap);
// Makes room in the trace for `more` entries beyond its count, growing its block; false, taking
// nothing, when that would take it past its limit or no block can be had.
bool reserveTrace(Bitmap& bitmap, int64_t more);
// Room for at least `entries` entries of its width in the bitmap's own entry block (the ones it
// has kept, a shared block left to its other holders); false when none can be had.
bool reserveEntries(Bitmap& bitmap, int64_t entries);
// Lets go of the bitmap's entry block, and its compiled entries with it.
void releaseEntries(Bitmap& bitmap);
// The bitmap's pixel block, made (all 0) when it has none; false when none can be had.
bool reservePixels(Bitmap& bitmap);

class Pen {
public:
    uint32_t pixel = 0;
    bool stock = false;
};

Bitmap* stockBitmap();
Pen* stockBlackPen();

// A rectangle of pixels to draw into or read from: either 32-bit colour or one bit per pixel.
// stride counts uint32_t words per row in both kinds.
struct Surface {
    uint32_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    bool monochrome = false;

    [[nodiscard]] bool empty() const { return width <= 0 || height <= 0 || data == nullptr; }
    [[nodiscard]] uint32_t* row(int32_t y) const { return data + ptrdiff_t(y) * stride; }
};

// The bitmap's pixels as they are, pending or not; their data is null while they have no block.
inline Surface viewOf(Bitmap* bitmap) {
    if (bitmap == nullptr) {
        return {};
    }
    const int32_t stride = bitmap->monochrome ? monoWordsPerRow(bitmap->width) : bitmap->width;
    return {bitmap->data, bitmap->width, bitmap->height, stride, bitmap->monochrome};
}
// Writes out a pending bitmap's pixels (Bitmap::pending); false when they have no block.
bool settle(Bitmap& bitmap);
// The bitmap's pixels, made and its pending ones written out first; empty when they cannot be.
inline Surface surfaceOf(Bitmap* bitmap) {
    if (bitmap != nullptr && (bitmap->pending || bitmap->data == nullptr) && !settle(*bitmap)) {
        return {};
    }
    return viewOf(bitmap);
}
inline Surface surfaceOf(Framebuffer& framebuffer) {
    return {framebuffer.pixels(), framebuffer.width(), framebuffer.height(), framebuffer.width(),
            false};
}

// Allocates a zeroed pixel buffer of the given number of 32-bit words, or null when it is too
// large or cannot be had. Zero pages come from the system lazily, so a large clear costs nothing.
uint32_t* allocateWords(int64_t words);
void freeWords(uint32_t* words);

// The free list of contexts (memory and framebuffer alike), and the friend of DeviceContext that
// reaches its selection for the raster's other files.
struct DeviceContextPool {
    // A reset context from the free list, or a new one; null only when memory is exhausted.
    static DeviceContext* take();
    static void give(DeviceContext* dc);

    static Framebuffer* framebufferOf(const DeviceContext& dc) { return dc.framebuffer_; }
    static DeviceContext* nextOf(const DeviceContext& dc) { return dc.nextFree_; }
    static Bitmap* bitmapOf(const DeviceContext& dc) { return dc.bitmap_; }
};

} // namespace platform::gdi

} // namespace quorvane
