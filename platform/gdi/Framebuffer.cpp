// The window's pixels and the list of what changed since the last present.
//
// The list is a fixed array: a frame of 500 moving biots marks a thousand rectangles, and the
// present must not fall behind or allocate. When the array is full a new rectangle joins the one
// whose bounding box it grows least, so what is presented always covers every change. Beside
// the list, the changed tiles are kept as bits, which never merge; a presenter that takes the
// tiles never needs the list, so marked rectangles are only logged and folded into it when it is
// asked for (or the log is full). A presenter whose every rectangle costs a request can take the
// log itself instead: the rectangles as they were drawn, tighter than their tiles.
//
// The pixels may live in a display's memory (PixelStore), where it shows them without a copy.

#include "platform/gdi/GdiInternal.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quorvane {

namespace platform::gdi {

namespace {

int64_t area(const PixelRect& r) {
    return r.empty() ? 0 : int64_t(r.right - r.left) * int64_t(r.bottom - r.top);
}

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

bool contains(const PixelRect& outer, const PixelRect& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

} // namespace

Framebuffer::Framebuffer(int32_t width, int32_t height) {
    resize(width, height);
}

Framebuffer::~Framebuffer() {
    freePixels();
    delete[] tiles_;
}

uint32_t* Framebuffer::newPixels(int32_t width, int32_t height) {
    if (width < 1 || height < 1) {
        pixelsInStore_ = false;
        return nullptr;
    }
    if (store_ != nullptr) {
        if (uint32_t* pixels = store_->allocatePixels(width, height)) {
            std::memset(pixels, 0, size_t(width) * size_t(height) * sizeof(uint32_t));
            pixelsInStore_ = true;
            return pixels;
        }
    }
    pixelsInStore_ = false;
    return allocateWords(int64_t(width) * int64_t(height));
}

void Framebuffer::freePixels() {
    if (pixelsInStore_ && store_ != nullptr) {
        store_->releasePixels(pixels_);
    } else {
        freeWords(pixels_);
    }
    pixels_ = nullptr;
    pixelsInStore_ = false;
}

void Framebuffer::resize(int32_t width, int32_t height) {
    std::lock_guard lock(mutex_);
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_ && pixels_ != nullptr) {
        std::memset(pixels_, 0, size_t(width_) * size_t(height_) * sizeof(uint32_t));
    } else {
        freePixels();
        pixels_ = newPixels(width, height);
        // A size we cannot hold leaves an empty framebuffer that draws nothing.
        width_ = pixels_ != nullptr ? width : 0;
        height_ = pixels_ != nullptr ? height : 0;
    }
    const int32_t columns = (width_ + tileSide - 1) >> tileShift;
    const int32_t rows = (height_ + tileSide - 1) >> tileShift;
    if (columns != tileColumns_ || rows != tileRows_ || tiles_ == nullptr) {
        delete[] tiles_;
        tileColumns_ = columns;
        tileRows_ = rows;
        // A size we cannot keep tiles for is presented whole (its list still covers it).
        tiles_ = new (std::nothrow) uint64_t[size_t(std::max(1, rows * tileWordsPerRow()))];
        if (tiles_ == nullptr) {
            tileColumns_ = tileRows_ = 0;
        }
    }
    clearDirty();
    markDirty({0, 0, width_, height_});
}

bool Framebuffer::usePixelStore(PixelStore* store) {
    std::lock_guard lock(mutex_);
    if (store == store_) {
        return true;
    }
    const size_t count = size_t(width_) * size_t(height_);
    uint32_t* moved = nullptr;
    bool inStore = false;
    if (count > 0 && store != nullptr) {
        moved = store->allocatePixels(width_, height_);
        if (moved == nullptr) {
            return false;
        }
        inStore = true;
    } else if (count > 0) {
        moved = allocateWords(int64_t(count));
        if (moved == nullptr) {
            return false;
        }
    }
    if (moved != nullptr) {
        std::memcpy(moved, pixels_, count * sizeof(uint32_t));
    }
    freePixels();
    store_ = store;
    pixels_ = moved;
    pixelsInStore_ = inStore;
    markDirty({0, 0, width_, height_});
    return true;
}

void Framebuffer::markDirty(const PixelRect& rect) {
    const PixelRect r{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, width_),
                      std::min(rect.bottom, height_)};
    if (r.empty()) {
        return;
    }
    if (tiles_ != nullptr && tileColumns_ > 0) {
        const int32_t words = tileWordsPerRow();
        const int32_t c0 = r.left >> tileShift, c1 = (r.right - 1) >> tileShift;
        const int32_t row0 = r.top >> tileShift, row1 = (r.bottom - 1) >> tileShift;
        const auto columns = [c0, c1](int32_t w) {
            const int32_t lo = std::max(c0, w << 6) & 63;
            const int32_t hi = std::min(c1, (w << 6) + 63) & 63;
            return (~uint64_t(0) << lo) & (~uint64_t(0) >> (63 - hi));
        };
        if (c0 >> 6 == c1 >> 6) {
            // The usual case, a rectangle within one word of each row: the same bits each row,
            // from column c0 to c1 of that word.
            const uint64_t mask = (~uint64_t(0) << (c0 & 63)) & (~uint64_t(0) >> (63 - (c1 & 63)));
            uint64_t* bits = tiles_ + ptrdiff_t(row0) * words + (c0 >> 6);
            for (int32_t row = row0; row <= row1; ++row, bits += words) {
                *bits |= mask;
            }
        } else {
            for (int32_t row = row0; row <= row1; ++row) {
                uint64_t* bits = tiles_ + ptrdiff_t(row) * words;
                for (int32_t w = c0 >> 6; w <= c1 >> 6; ++w) {
                    bits[w] |= columns(w);
                }
            }
        }
    }
    if (markLogCount_ == markLogCapacity) {
        foldMarkLog();
    }
    markLog_[markLogCount_++] = r;
}

// Each rectangle in turn: one a listed rectangle covers is dropped, one with room is listed, and
// in a full list one joins the rectangle whose bounding box it grows least.
void Framebuffer::foldMarkLog() {
    for (int32_t m = 0; m < markLogCount_; ++m) {
        const PixelRect& r = markLog_[m];
        bool covered = false;
        for (int32_t i = 0; i < dirtyCount_ && !covered; ++i) {
            covered = contains(dirty_[i], r);
        }
        if (covered) {
            continue;
        }
        if (dirtyCount_ < maxDirty) {
            dirty_[dirtyCount_++] = r;
            continue;
        }
        int32_t best = 0;
        int64_t bestGrowth = INT64_MAX;
        for (int32_t i = 0; i < dirtyCount_; ++i) {
            const int64_t growth = area(unite(dirty_[i], r)) - area(dirty_[i]);
            if (growth < bestGrowth) {
                bestGrowth = growth;
                best = i;
            }
        }
        dirty_[best] = unite(dirty_[best], r);
    }
    markLogCount_ = 0;
}

int32_t Framebuffer::takeDirty(PixelRect* out, int32_t capacity) {
    if (out == nullptr || capacity <= 0) {
        return 0;
    }
    foldMarkLog();
    int32_t count = dirtyCount_;
    if (count <= capacity) {
        std::copy(dirty_, dirty_ + count, out);
    } else {
        // Too many for the caller: the ones that do not fit go out as one bounding box.
        std::copy(dirty_, dirty_ + capacity - 1, out);
        PixelRect rest = dirty_[capacity - 1];
        for (int32_t i = capacity; i < count; ++i) {
            rest = unite(rest, dirty_[i]);
        }
        out[capacity - 1] = rest;
        count = capacity;
    }
    clearDirty();
    return count;
}

void Framebuffer::clearDirty() {
    if (tiles_ != nullptr) {
        std::fill(tiles_, tiles_ + std::max(1, tileRows_ * tileWordsPerRow()), uint64_t(0));
    }
    dirtyCount_ = 0;
    markLogCount_ = 0;
}

bool Framebuffer::takeDirtyTiles(uint64_t* out, int64_t words) {
    const int64_t needed = int64_t(tileRows_) * tileWordsPerRow();
    if (tiles_ == nullptr || out == nullptr || words < needed) {
        return false;
    }
    std::copy(tiles_, tiles_ + needed, out);
    clearDirty();
    return true;
}

// A biot's erase and show come one after the other and overlap, so most pairs join into a box
// no larger than the two.
int32_t Framebuffer::takeMarked(PixelRect* out, int32_t capacity) {
    // A full log was folded into the list, which then holds the earlier ones.
    if (out == nullptr || dirtyCount_ != 0) {
        return -1;
    }
    int32_t count = 0;
    for (int32_t m = 0; m < markLogCount_; ++m) {
        const PixelRect& r = markLog_[m];
        if (count > 0) {
            PixelRect& last = out[count - 1];
            const PixelRect joined = unite(last, r);
            if (area(joined) <= area(last) + area(r)) {
                last = joined;
                continue;
            }
        }
        if (count == capacity) {
            return -1;
        }
        out[count++] = r;
    }
    clearDirty();
    return count;
}

} // namespace platform::gdi

} // namespace quorvane
