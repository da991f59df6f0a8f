// Contexts, their pool and selections, and rectangle filling.
//
// The World makes a memory context at the start of every frame and every repaint and deletes it
// at the end, on two threads; each thread's pool hands back the same few objects, so that costs
// no lock and no allocation once the first frames have run.

#include "platform/gdi/GdiInternal.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace quorvane {

namespace platform::gdi {

namespace {

// Each thread keeps the contexts it deleted (a frame's on the simulation thread, a repaint's on
// the user-interface thread), so taking one takes no lock.
thread_local bool contextPoolGone = false; // as the bitmaps' poolGone

struct ContextPool {
    DeviceContext* head = nullptr;
    ContextPool() = default;
    ContextPool(const ContextPool&) = delete;
    ContextPool& operator=(const ContextPool&) = delete;
    ~ContextPool() {
        while (DeviceContext* dc = head) {
            head = DeviceContextPool::nextOf(*dc);
            delete dc;
        }
        contextPoolGone = true;
    }
};
thread_local ContextPool contextPool;

// Sets the bits [r.left, r.right) of the rows [r.top, r.bottom) to value. Every row has the
// same words: a partial first and last one, whole ones between.
void fillBits(const Surface& s, const PixelRect& r, bool value) {
    const int32_t firstWord = r.left >> 5;
    const int32_t lastWord = (r.right - 1) >> 5;
    uint32_t firstBits = ~0u << (r.left & 31);
    const uint32_t lastBits = (r.right & 31) == 0 ? ~0u : (1u << (r.right & 31)) - 1;
    if (firstWord == lastWord) {
        firstBits &= lastBits;
    }
    const uint32_t whole = value ? ~0u : 0u;
    auto apply = [value](uint32_t& word, uint32_t bits) {
        word = value ? (word | bits) : (word & ~bits);
    };
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint32_t* row = s.row(y);
        apply(row[firstWord], firstBits);
        if (lastWord > firstWord) {
            for (int32_t word = firstWord + 1; word < lastWord; ++word) {
                row[word] = whole;
            }
            apply(row[lastWord], lastBits);
        }
    }
}

// Sets `count` words to value, sixteen at a time through blocks the compiler stores as
// vectors. The C library's memset goes over to a string instruction for blocks of a few
// kilobytes, which the instruction counts of the benchmarks take byte by byte.
void fillWords(uint32_t* words, int64_t count, uint32_t value) {
    uint32_t sixteen[16];
    std::fill(sixteen, sixteen + 16, value);
    int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        std::memcpy(words + i, sixteen, sizeof sixteen);
    }
    for (; i < count; ++i) {
        words[i] = value;
    }
}

} // namespace

bool materializeTrace(Bitmap& b) {
    if (!b.traceDeferred) {
        return true;
    }
    if (!reserveTrace(b, 0)) {
        // No room for the entries: the bitmap keeps what its compiled entries say no more. The
        // trace lists nothing either (its block, if any, holds fewer entries or none), so that a
        // later settle, which trusts a trace that is not deferred, does not read past it.
        b.traceDeferred = false;
        b.traced = false;
        b.traceCount = 0;
        b.compiledTraceCount = -1;
        return false;
    }
    b.traceDeferred = false;
    const ptrdiff_t step = b.entryWidth;
    const uint32_t stride = uint32_t(b.compiledStride);
    const uint32_t* c = b.compiled();
    for (uint32_t* entry = b.trace; entry != b.trace + b.traceCount; ++entry, c += step) {
        const uint32_t y = *c / stride;
        *entry = (y << 16) | (*c - y * stride);
    }
    return true;
}

bool settle(Bitmap& b) {
    const bool listed = materializeTrace(b);
    if (!reservePixels(b)) {
        return false;
    }
    if (!b.pending) {
        return true;
    }
    b.pending = false;
    if (!listed) {
        return true; // what was not listed is lost; the pixels show the background alone
    }
    if (!b.monochrome) {
        // Black everywhere already; each traced pixel takes the colour its entry holds.
        const ptrdiff_t width = b.width;
        const uint32_t* c = b.compiled();
        for (const uint32_t* entry = b.trace; entry != b.trace + b.traceCount; ++entry, c += 2) {
            b.data[ptrdiff_t(*entry >> 16) * width + (*entry & 0xFFFFu)] = c[1];
        }
        // Lines drawn from now on go into the pixels; a transfer works the entries out again
        // from them.
        b.compiledTraceCount = -1;
        return true;
    }
    const Surface s = viewOf(&b);
    fillBits(s, {0, 0, b.width, b.height}, true);
    const int32_t stride = monoWordsPerRow(b.width);
    for (const uint32_t* entry = b.trace; entry != b.trace + b.traceCount; ++entry) {
        const uint32_t x = *entry & 0xFFFFu;
        b.data[ptrdiff_t(*entry >> 16) * stride + (x >> 5)] &= ~(1u << (x & 31));
    }
    return true;
}

void resetTraced(Bitmap& b) {
    if (b.pending || b.traceCount == 0 || b.data == nullptr) {
        // Its pixels are all the background again without having been written, or have
        // stayed so.
        b.traceCount = 0;
        b.traceDeferred = false;
        ++b.traceEpoch;
        return;
    }
    materializeTrace(b);
    // A long trace is reset quicker by filling every word: a colour bitmap's words go eight at
    // a time, against a traced pixel's load and store.
    const Surface s = viewOf(&b);
    const int64_t words = int64_t(s.stride) * s.height;
    if (!b.traced || int64_t(b.traceCount) * (b.monochrome ? 4 : 5) >= words) {
        if (b.monochrome) {
            fillBits(s, {0, 0, b.width, b.height}, b.background != 0);
        } else {
            fillWords(b.data, words, b.background);
        }
        b.traceCount = 0;
        ++b.traceEpoch;
        return;
    }
    // In locals: the stores through data could otherwise be taken to change them.
    const uint32_t* entry = b.trace;
    const uint32_t* end = b.trace + b.traceCount;
    uint32_t* const data = b.data;
    const uint32_t background = b.background;
    if (b.monochrome) {
        const int32_t stride = monoWordsPerRow(b.width);
        for (; entry != end; ++entry) {
            const uint32_t x = *entry & 0xFFFFu;
            uint32_t& word = data[ptrdiff_t(*entry >> 16) * stride + (x >> 5)];
            const uint32_t bit = 1u << (x & 31);
            word = background != 0 ? (word | bit) : (word & ~bit);
        }
    } else {
        const ptrdiff_t width = b.width;
        for (; entry != end; ++entry) {
            data[ptrdiff_t(*entry >> 16) * width + (*entry & 0xFFFFu)] = background;
        }
    }
    b.traceCount = 0;
    ++b.traceEpoch;
}

DeviceContext* DeviceContextPool::take() {
    DeviceContext* dc = contextPoolGone ? nullptr : contextPool.head;
    if (dc != nullptr) {
        contextPool.head = dc->nextFree_;
    }
    if (dc == nullptr) {
        dc = new (std::nothrow) DeviceContext;
        if (dc == nullptr) {
            return nullptr;
        }
    }
    dc->bitmap_ = nullptr;
    dc->framebuffer_ = nullptr;
    dc->pen_ = stockBlackPen();
    dc->x_ = 0;
    dc->y_ = 0;
    dc->nextFree_ = nullptr;
    return dc;
}

void DeviceContextPool::give(DeviceContext* dc) {
    if (dc->bitmap_ != nullptr && !dc->bitmap_->stock) {
        --dc->bitmap_->selections;
    }
    dc->bitmap_ = nullptr;
    dc->framebuffer_ = nullptr;
    dc->pen_ = nullptr;
    if (contextPoolGone) {
        delete dc;
        return;
    }
    dc->nextFree_ = contextPool.head;
    contextPool.head = dc;
}

DeviceContext* createCompatibleDC(DeviceContext* /*dc*/) {
    DeviceContext* dc = DeviceContextPool::take();
    if (dc != nullptr) {
        dc->bitmap_ = stockBitmap();
    }
    return dc;
}

void deleteDC(DeviceContext* dc) {
    if (dc != nullptr) {
        DeviceContextPool::give(dc);
    }
}

DeviceContext* acquireFramebufferDC(Framebuffer& framebuffer) {
    DeviceContext* dc = DeviceContextPool::take();
    if (dc != nullptr) {
        dc->framebuffer_ = &framebuffer;
    }
    return dc;
}

void releaseFramebufferDC(DeviceContext* dc) {
    if (dc != nullptr) {
        DeviceContextPool::give(dc);
    }
}

Bitmap* DeviceContext::selectBitmap(Bitmap* bitmap) {
    if (framebuffer_ != nullptr || bitmap == nullptr) {
        return nullptr;
    }
    Bitmap* previous = bitmap_;
    if (!bitmap->stock) {
        ++bitmap->selections;
    }
    if (previous != nullptr && !previous->stock) {
        --previous->selections;
    }
    bitmap_ = bitmap;
    return previous;
}

Pen* DeviceContext::selectPen(Pen* pen) {
    if (pen == nullptr) {
        return nullptr;
    }
    Pen* previous = pen_;
    pen_ = pen;
    return previous;
}

void DeviceContext::moveTo(int32_t x, int32_t y) {
    x_ = x;
    y_ = y;
}

int32_t DeviceContext::width() const {
    if (framebuffer_ != nullptr) {
        std::lock_guard lock(framebuffer_->mutex());
        return framebuffer_->width();
    }
    return bitmapWidth(bitmap_);
}

int32_t DeviceContext::height() const {
    if (framebuffer_ != nullptr) {
        std::lock_guard lock(framebuffer_->mutex());
        return framebuffer_->height();
    }
    return bitmapHeight(bitmap_);
}

uint32_t DeviceContext::pixel(int32_t x, int32_t y) const {
    auto read = [x, y](const Surface& s) -> uint32_t {
        if (s.empty() || x < 0 || y < 0 || x >= s.width || y >= s.height) {
            return 0;
        }
        const uint32_t* row = s.row(y);
        if (s.monochrome) {
            return ((row[x >> 5] >> (x & 31)) & 1) != 0 ? whitePixel : blackPixel;
        }
        return row[x];
    };
    if (framebuffer_ != nullptr) {
        std::lock_guard lock(framebuffer_->mutex());
        return read(surfaceOf(*framebuffer_));
    }
    return read(surfaceOf(bitmap_));
}

void DeviceContext::fillRect(const PixelRect& rect, StockBrush brush) {
    const bool white = brush == StockBrush::White;
    auto fill = [&](const Surface& s) -> PixelRect {
        PixelRect r{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, s.width),
                    std::min(rect.bottom, s.height)};
        if (s.empty() || r.empty()) {
            return {};
        }
        if (s.monochrome) {
            fillBits(s, r, white);
            return r;
        }
        // One row filled, the others copied from it: a biot's image is cleared on every render.
        uint32_t* first = s.row(r.top) + r.left;
        const size_t bytes = size_t(r.right - r.left) * sizeof(uint32_t);
        if (white) {
            std::fill(first, first + (r.right - r.left), whitePixel);
        } else {
            std::memset(first, 0, bytes);
        }
        for (int32_t y = r.top + 1; y < r.bottom; ++y) {
            std::memcpy(s.row(y) + r.left, first, bytes);
        }
        return r;
    };
    if (framebuffer_ != nullptr) {
        std::lock_guard lock(framebuffer_->mutex());
        framebuffer_->markDirty(fill(surfaceOf(*framebuffer_)));
        return;
    }
    if (bitmap_ == nullptr || bitmap_->stock) {
        return;
    }
    Bitmap& b = *bitmap_;
    const uint32_t value = b.monochrome ? (white ? 1u : 0u) : (white ? whitePixel : blackPixel);
    const PixelRect r{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, b.width),
                      std::min(rect.bottom, b.height)};
    if (r.empty()) {
        return;
    }
    ++b.traceEpoch; // whatever it covers, the traced pixels may have changed
    const bool whole = r.left == 0 && r.top == 0 && r.right == b.width && r.bottom == b.height;
    if (whole && b.monochrome && value == 1 && b.traceLimit() > 0) {
        // A mask about to be drawn: its bits wait until something needs them.
        b.pending = true;
        b.traced = true;
        b.traceDeferred = false;
        b.background = 1;
        b.traceCount = 0;
        return;
    }
    if (whole && b.traced && b.background == value) {
        // Every pixel but the traced ones already holds the fill.
        resetTraced(b);
    } else {
        const Surface s = surfaceOf(bitmap_);
        if (s.empty()) {
            return; // no block for the pixels: the fill draws nothing
        }
        fill(s);
        if (!whole) {
            if (b.background != value) {
                b.traced = false;
            }
            return;
        }
        b.traced = b.traceLimit() > 0;
        b.background = value;
        b.traceCount = 0;
    }
    b.startCompiling();
    if (b.owned && b.compiledInSync() && b.compiledStride > 0) {
        // An image about to be drawn, compiled as it is: its pixels wait until something
        // needs them (they are all black now), and its trace is its compiled entries. Nothing
        // owns its pixels yet (LineDrawing.cpp).
        b.pending = true;
        b.traceDeferred = true;
        b.ownerSession = 0;
    }
}

} // namespace platform::gdi

} // namespace quorvane
