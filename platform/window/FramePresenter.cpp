// The framebuffer's lock is held only to take the changed tiles and copy their pixels into the
// target (one pass over them at the speed of a memory copy); showing them on the screen happens
// without it, so the simulation thread waits for no more than that copy.

#include "platform/window/FramePresenter.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane {

namespace platform::window {
namespace {

// Copies the rectangle's rows, made opaque on the way: four pixels at a time, which runs as
// fast as a plain memory copy, so the lock is held for no longer than one.
void copyRows(const gdi::Framebuffer& source, const PresentTarget& target,
              const gdi::PixelRect& rect) {
    const int32_t width = rect.right - rect.left;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        const uint32_t* from = source.pixels() + int64_t(y) * source.width() + rect.left;
        uint32_t* to = target.pixels + int64_t(y) * target.stride + rect.left;
        int32_t x = 0;
#if defined(__SSE2__)
        // The target is read next by another thread or by the display server, not by this
        // thread: streaming stores leave its lines out of this core's cache instead of first
        // fetching them.
        for (; x < width && (reinterpret_cast<uintptr_t>(to + x) & 15) != 0; ++x) {
            to[x] = from[x] | opaqueAlpha;
        }
        const __m128i alpha = _mm_set1_epi32(int32_t(opaqueAlpha));
        for (; x + 4 <= width; x += 4) {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + x), _mm_or_si128(pixels, alpha));
        }
#endif
        for (; x < width; ++x) {
            to[x] = from[x] | opaqueAlpha;
        }
    }
#if defined(__SSE2__)
    _mm_sfence(); // the streamed pixels are in memory before the lock is given up
#endif
}

gdi::PixelRect unite(const gdi::PixelRect& a, const gdi::PixelRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// The rectangles of the set tiles, at most capacity of them (the rest joined into the last):
// each run of tiles in a row is one. They come in rows, left to right, so that rectangles with
// the same top have the same height and none overlap or touch sideways, as a banded region
// wants them.
int32_t tileRects(const uint64_t* tiles, int32_t columns, int32_t rows, int32_t wordsPerRow,
                  int32_t width, int32_t height, gdi::PixelRect* rects, int32_t capacity) {
    constexpr int32_t side = gdi::Framebuffer::tileSide;
    int32_t count = 0;
    for (int32_t row = 0; row < rows; ++row) {
        const uint64_t* bits = tiles + ptrdiff_t(row) * wordsPerRow;
        const int32_t top = row * side;
        const int32_t bottom = std::min(height, top + side);
        for (int32_t c = 0; c < columns;) {
            const uint64_t word = bits[c >> 6] >> (c & 63);
            if (word == 0) {
                c = ((c >> 6) + 1) << 6;
                continue;
            }
            c += std::countr_zero(word);
            int32_t end = c;
            while (end < columns && ((bits[end >> 6] >> (end & 63)) & 1u) != 0) {
                ++end;
            }
            const gdi::PixelRect run{c * side, top, std::min(width, end * side), bottom};
            c = end;
            if (count < capacity) {
                rects[count++] = run;
            } else {
                rects[capacity - 1] = unite(rects[capacity - 1], run);
            }
        }
    }
    return count;
}

} // namespace

FrameSize frameSize(gdi::Framebuffer& framebuffer) {
    std::lock_guard lock(framebuffer.mutex());
    return {framebuffer.width(), framebuffer.height()};
}

int32_t takeChangedRects(gdi::Framebuffer& framebuffer, gdi::PixelRect* rects, int32_t capacity,
                         Join join) {
    if (rects == nullptr || capacity < 1) {
        return 0;
    }
    if (join == Join::Drawn) {
        const int32_t drawn = framebuffer.takeMarked(rects, capacity - 1);
        if (drawn >= 0) {
            return drawn;
        }
    }
    // The tiles are taken into a buffer of this thread's, which only grows with the picture.
    thread_local std::vector<uint64_t> tiles;
    const int32_t width = framebuffer.width();
    const int32_t height = framebuffer.height();
    const size_t words = size_t(framebuffer.tileRows()) * framebuffer.tileWordsPerRow();
    if (tiles.size() < words) {
        tiles.resize(words);
    }
    int32_t count = 0;
    if (framebuffer.takeDirtyTiles(tiles.data(), int64_t(tiles.size()))) {
        count = tileRects(tiles.data(), framebuffer.tileColumns(), framebuffer.tileRows(),
                          framebuffer.tileWordsPerRow(), width, height, rects, capacity);
    } else {
        count = framebuffer.takeDirty(rects, capacity);
    }
    // Past half the picture one pass over the whole of it is cheaper than many rows.
    int64_t area = 0;
    for (int32_t i = 0; i < count; ++i) {
        area += int64_t(rects[i].right - rects[i].left) * (rects[i].bottom - rects[i].top);
    }
    if (join == Join::HalfIsWhole && count > 0 && 2 * area >= int64_t(width) * height) {
        rects[0] = {0, 0, width, height};
        count = 1;
    }
    return count;
}

int32_t presentChanges(gdi::Framebuffer& framebuffer, const PresentTarget& target, bool whole,
                       gdi::PixelRect* rects, int32_t capacity, Join join) {
    if (rects == nullptr || capacity < 1) {
        return 0;
    }
    std::lock_guard lock(framebuffer.mutex());
    const int32_t width = framebuffer.width();
    const int32_t height = framebuffer.height();
    if (target.width != width || target.height != height ||
        (target.pixels == nullptr && target.width * target.height != 0)) {
        return -1;
    }
    int32_t count = 0;
    if (whole) {
        framebuffer.clearDirty(); // everything goes out now
        rects[0] = {0, 0, width, height};
        count = rects[0].empty() ? 0 : 1;
    } else {
        count = takeChangedRects(framebuffer, rects, capacity, join);
    }
    for (int32_t i = 0; i < count; ++i) {
        copyRows(framebuffer, target, rects[i]);
    }
    return count;
}

} // namespace platform::window

} // namespace quorvane
