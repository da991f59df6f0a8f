// Bitmaps and pens: plain objects behind the handles, made once per biot look or per World.

#include "platform/gdi/GdiInternal.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdlib>
#include <new>

namespace platform::gdi {

namespace {

uint32_t stockBitmapWord = 0;
Bitmap stockBitmapObject{1, 1, true, true, 0, &stockBitmapWord};
Pen stockBlackPenObject{blackPixel, true};

std::atomic<uint64_t> bitmapsMade{0};
std::atomic<uint64_t> bitmapHeapAllocations{0};

// Room for the trace: a biot's body of many short lines lights a few times its perimeter's worth
// of pixels. A drawing that lights more goes without a trace, which only costs time.
int64_t traceCapacityFor(int32_t width, int32_t height) {
    if (width > maxTracedSide || height > maxTracedSide) {
        return 0;
    }
    return 8 * (int64_t(width) + height) + 32;
}

// The object, its pixels and its trace are one block from the heap: one allocation per bitmap.
constexpr int64_t headerWords = (int64_t(sizeof(Bitmap)) + 15) / 16 * 16 / 4;

Bitmap* createBitmap(int32_t width, int32_t height, bool monochrome) {
    if (width < 1 || height < 1) {
        return nullptr;
    }
    const int64_t stride = monochrome ? monoWordsPerRow(width) : width;
    const int64_t dataWords = stride * height;
    if (dataWords > maxSurfaceBytes / int64_t(sizeof(uint32_t)) - headerWords) {
        return nullptr;
    }
    const int64_t traceWords = traceCapacityFor(width, height);
    uint32_t* block = allocateWords(headerWords + dataWords + traceWords);
    if (block == nullptr) {
        return nullptr;
    }
    bitmapHeapAllocations.fetch_add(1, std::memory_order_relaxed);
    bitmapsMade.fetch_add(1, std::memory_order_relaxed);
    auto* bitmap = new (block) Bitmap;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->monochrome = monochrome;
    bitmap->data = block + headerWords;
    // A new bitmap is all 0: black, or all bits clear.
    bitmap->traced = traceWords > 0;
    bitmap->background = 0;
    bitmap->traceCapacity = int32_t(traceWords);
    bitmap->trace = bitmap->data + dataWords;
    return bitmap;
}

} // namespace

Bitmap* stockBitmap() {
    return &stockBitmapObject;
}

Pen* stockBlackPen() {
    return &stockBlackPenObject;
}

uint32_t* allocateWords(int64_t words) {
    if (words <= 0 || words > maxSurfaceBytes / int64_t(sizeof(uint32_t))) {
        return nullptr;
    }
    return static_cast<uint32_t*>(std::calloc(size_t(words), sizeof(uint32_t)));
}

void freeWords(uint32_t* words) {
    std::free(words);
}

Surface surfaceOf(Bitmap* bitmap) {
    if (bitmap == nullptr) {
        return {};
    }
    const int32_t stride = bitmap->monochrome ? monoWordsPerRow(bitmap->width) : bitmap->width;
    return {bitmap->data, bitmap->width, bitmap->height, stride, bitmap->monochrome};
}

Bitmap* createCompatibleBitmap(DeviceContext* /*dc*/, int32_t width, int32_t height) {
    return createBitmap(width, height, false);
}

Bitmap* createMonochromeBitmap(int32_t width, int32_t height) {
    return createBitmap(width, height, true);
}

void deleteBitmap(Bitmap* bitmap) {
    if (bitmap == nullptr || bitmap->stock) {
        return;
    }
    assert(bitmap->selections == 0 && "a bitmap is deleted while a context holds it selected");
    bitmap->~Bitmap();
    freeWords(reinterpret_cast<uint32_t*>(bitmap));
}

BitmapStats bitmapStats() {
    return {bitmapsMade.load(std::memory_order_relaxed),
            bitmapHeapAllocations.load(std::memory_order_relaxed)};
}

int32_t bitmapWidth(const Bitmap* bitmap) {
    return bitmap != nullptr ? bitmap->width : 0;
}

int32_t bitmapHeight(const Bitmap* bitmap) {
    return bitmap != nullptr ? bitmap->height : 0;
}

bool bitmapIsMonochrome(const Bitmap* bitmap) {
    return bitmap != nullptr && bitmap->monochrome;
}

Pen* createPen(Colour colour) {
    auto* pen = new (std::nothrow) Pen;
    if (pen != nullptr) {
        pen->pixel = colour.pixel();
    }
    return pen;
}

void deletePen(Pen* pen) {
    if (pen == nullptr || pen->stock) {
        return;
    }
    delete pen;
}

} // namespace platform::gdi
