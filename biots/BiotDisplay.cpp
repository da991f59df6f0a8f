// Drawing the biots. The window is black wherever no biot is, so a biot is shown by OR-ing its
// colour image onto the window and erased by AND-ing its mask (black lines on white), which
// blackens its own pixels and leaves the rest alone; nothing else is ever drawn while the world
// runs. In flicker-free mode the erase and the show are composed in an off-screen block around
// the last drawn place and copied back in one transfer.
//
// The flicker-free transfers are (w + 4) x (h + 4) while the images are (w + 1) x (h + 1): the
// three extra columns and rows count as blank (white mask, black image), which leaves the block
// unchanged there, so each transfer is clipped to its bitmap.

#include "biots/Biot.h"
#include "biots/Habitat.h"
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane {

using platform::gdi::Bitmap;
using platform::gdi::DeviceContext;
using platform::gdi::PixelRect;
using platform::gdi::RasterOp;
using platform::gdi::StockBrush;

namespace {

constexpr int32_t composeMargin = 4; // pixels around the last drawn place in a composed block
constexpr int32_t shadeOffset = 5;   // pen of a damaged segment: its colour's darker shade
constexpr int32_t ownColourPens = 10;

// Which slots below shown have a positive length (live), and of those which are grown
// (segFullLength > 0) and which whole (segLength == segFullLength), one bit each. Where SSE2 is,
// all the slots are looked at sixteen at a time and those from shown on masked off after.
struct SlotBits {
    uint64_t live[2] = {}, grown[2] = {}, whole[2] = {};
};

static_assert(biot::segmentSlots % 16 == 0 && biot::segmentSlots <= 128,
              "slots sixteen at a time, in two words");

SlotBits slotBits(const Biot& biot, int32_t shown) {
    SlotBits bits;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const auto load = [](const int16_t* from) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    };
    // One bit for each of sixteen 16-bit lanes, from two vectors of eight.
    const auto mask = [](__m128i low, __m128i high) {
        return uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(low, high))));
    };
    for (int32_t h = 0; h < biot::segmentSlots; h += 16) {
        const __m128i length0 = load(biot.segLength + h), length1 = load(biot.segLength + h + 8);
        const __m128i full0 = load(biot.segFullLength + h);
        const __m128i full1 = load(biot.segFullLength + h + 8);
        const __m128i live0 = _mm_cmpgt_epi16(length0, zero);
        const __m128i live1 = _mm_cmpgt_epi16(length1, zero);
        const int32_t word = h >> 6, shift = h & 63;
        bits.live[word] |= mask(live0, live1) << shift;
        bits.grown[word] |= mask(_mm_and_si128(live0, _mm_cmpgt_epi16(full0, zero)),
                                 _mm_and_si128(live1, _mm_cmpgt_epi16(full1, zero)))
                            << shift;
        bits.whole[word] |= mask(_mm_and_si128(live0, _mm_cmpeq_epi16(length0, full0)),
                                 _mm_and_si128(live1, _mm_cmpeq_epi16(length1, full1)))
                            << shift;
    }
    // The slots below shown.
    const int32_t below = std::clamp(shown, 0, biot::segmentSlots);
    const uint64_t keep[2] = {below >= 64 ? ~uint64_t(0) : (uint64_t(1) << below) - 1,
                              below <= 64 ? 0 : (uint64_t(1) << (below - 64)) - 1};
    for (int32_t word = 0; word < 2; ++word) {
        bits.live[word] &= keep[word];
        bits.grown[word] &= keep[word];
        bits.whole[word] &= keep[word];
    }
#else
    for (int32_t h = 0; h < shown; ++h) {
        const uint64_t bit = uint64_t(1) << (h & 63);
        if (biot.segLength[h] > 0) {
            bits.live[h >> 6] |= bit;
            bits.grown[h >> 6] |= biot.segFullLength[h] > 0 ? bit : 0;
            bits.whole[h >> 6] |= biot.segLength[h] == biot.segFullLength[h] ? bit : 0;
        }
    }
#endif
    return bits;
}

// The lines of a body's slots in image coordinates: its points less (minX, minY), the four
// coordinates of a line at once where SSE2 is.
class SegmentLines {
public:
    explicit SegmentLines(const Biot& biot) : biot_(biot) {
#if defined(__SSE2__)
        origin_ = _mm_setr_epi32(biot.minX, biot.minY, biot.minX, biot.minY);
#endif
    }
    // Writes the line of slot h to out.
    void line(int32_t h, platform::gdi::LineEnds& out) const {
#if defined(__SSE2__)
        static_assert(sizeof(BodyPoint) == 4 && offsetof(BodyPoint, y) == 2 &&
                          sizeof(platform::gdi::LineEnds) == 16,
                      "a point is two 16-bit coordinates, a line four 32-bit ones");
        int32_t start = 0, end = 0;
        std::memcpy(&start, &biot_.segStart[h], sizeof start);
        std::memcpy(&end, &biot_.segEnd[h], sizeof end);
        // x0 y0 x1 y1 as 16 bits, then widened with their signs.
        const __m128i points = _mm_unpacklo_epi32(_mm_cvtsi32_si128(start), _mm_cvtsi32_si128(end));
        const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(points, points), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&out), _mm_sub_epi32(wide, origin_));
#else
        out = {biot_.segStart[h].x - biot_.minX, biot_.segStart[h].y - biot_.minY,
               biot_.segEnd[h].x - biot_.minX, biot_.segEnd[h].y - biot_.minY};
#endif
    }

private:
    const Biot& biot_;
#if defined(__SSE2__)
    __m128i origin_;
#endif
};

// Transfers w x h pixels of bitmap, through the habitat's memory context, onto dest at (x, y).
void transfer(DeviceContext& memory, Bitmap* bitmap, DeviceContext& dest, int32_t x, int32_t y,
              int32_t w, int32_t h, RasterOp op) {
    dest.bitBltBitmap(x, y, w, h, memory, bitmap, op);
}

// The flicker-free erase, show or move: the block around the last drawn place is copied off
// screen, the mask and the image are applied there and the block goes back in one transfer.
void compose(Biot& biot, bool erasing, bool showing) {
    Habitat& world = *biot.world;
    DeviceContext* windowDC = world.windowDC;
    DeviceContext* memoryDC = world.memoryDC;
    if (windowDC == nullptr || memoryDC == nullptr) {
        return;
    }
    const int32_t w = biot.right - biot.left;
    const int32_t h = biot.bottom - biot.top;
    const int32_t blockW = w + 2 * composeMargin;
    const int32_t blockH = h + 2 * composeMargin;
    DeviceContext* surface = world.composeSurface(blockW, blockH);
    if (surface == nullptr) {
        return;
    }
    const int32_t blockX = biot.drawnLeft - composeMargin;
    const int32_t blockY = biot.drawnTop - composeMargin;
    surface->bitBlt(0, 0, blockW, blockH, *windowDC, blockX, blockY, RasterOp::Copy);
    const int32_t spanW = w + composeMargin;
    const int32_t spanH = h + composeMargin;
    if (erasing && biot.mask != nullptr) {
        transfer(*memoryDC, biot.mask, *surface, composeMargin, composeMargin,
                 std::min(spanW, platform::gdi::bitmapWidth(biot.mask)),
                 std::min(spanH, platform::gdi::bitmapHeight(biot.mask)), RasterOp::And);
    }
    if (showing && biot.image != nullptr) {
        transfer(*memoryDC, biot.image, *surface, biot.left - biot.drawnLeft + composeMargin,
                 biot.top - biot.drawnTop + composeMargin,
                 std::min(spanW, platform::gdi::bitmapWidth(biot.image)),
                 std::min(spanH, platform::gdi::bitmapHeight(biot.image)), RasterOp::Or);
    }
    windowDC->bitBlt(blockX, blockY, blockW, blockH, *surface, 0, 0, RasterOp::Copy);
}

} // namespace

void Biot::renderImage(int32_t pen) {
    Habitat& home = *world;
    const int32_t w = right - left + 1;
    const int32_t h = bottom - top + 1;
    if (image == nullptr) {
        image = platform::gdi::createCompatibleBitmap(home.windowDC, w, h);
    }
    drawnPen = pen;
    const uint64_t drawn[2] = {imageSlots_[0], imageSlots_[1]};
    imageSlots_[0] = imageSlots_[1] = 0;
    DeviceContext* memory = home.memoryDC;
    if (image == nullptr || memory == nullptr) {
        return;
    }
    assert(pen < Habitat::penCount && "flash pen out of range");
    const int32_t shown = std::min(segShown, biot::segmentSlots);
    const SlotBits bits = slotBits(*this, shown);
    const platform::gdi::SelectedBitmap selected(*memory, image);
    if (pen >= 0 && imageShape_ == shapeCount_ && bits.grown[0] == drawn[0] &&
        bits.grown[1] == drawn[1]) {
        // The same lines as the image holds, now in one pen (a contact flash): its pixels take
        // the pen.
        bool repainted = false;
        {
            const platform::gdi::SelectedPen inPen(*memory, home.pens[pen].get());
            repainted = memory->repaintLines();
        }
        if (repainted) {
            imageSlots_[0] = drawn[0];
            imageSlots_[1] = drawn[1];
            return;
        }
    }
    imageShape_ = shapeCount_;
    memory->fillRect(PixelRect{0, 0, w, h}, StockBrush::Black);
    platform::gdi::LineEnds lines[biot::segmentSlots];
    const SegmentLines segments(*this);
    int32_t count = 0;
    if (pen >= 0) {
        for (int32_t word = 0; word < 2; ++word) {
            imageSlots_[word] = bits.grown[word];
            for (uint64_t grown = bits.grown[word]; grown != 0; grown &= grown - 1) {
                segments.line(64 * word + std::countr_zero(grown), lines[count++]);
            }
        }
        const platform::gdi::SelectedPen inPen(*memory, home.pens[pen].get());
        memory->drawLines(lines, count);
    } else {
        // Grouped by pen, each group in slot order; a damaged segment is drawn in the darker
        // shade of its colour. One pass marks each live slot in its pen's set (the whole ones,
        // then the damaged ones in their shade), and the next lists the sets of the pens used,
        // pen by pen, each line with its pen, for one call to draw them all.
        uint64_t byPen[ownColourPens][2] = {};
        uint32_t used = 0; // bit p: pen p has a slot
        const auto mark = [&](uint64_t slots, int32_t word, int32_t shade) {
            for (; slots != 0; slots &= slots - 1) {
                const int32_t slotPen = segColor[64 * word + std::countr_zero(slots)] + shade;
                // No pen of the segments' own colours: not drawn.
                if (uint32_t(slotPen) < uint32_t(ownColourPens)) {
                    byPen[slotPen][word] |= slots & (0 - slots);
                    used |= 1u << slotPen;
                }
            }
        };
        for (int32_t word = 0; word < 2; ++word) {
            mark(bits.whole[word], word, 0);
            mark(bits.live[word] & ~bits.whole[word], word, shadeOffset);
        }
        platform::gdi::Pen* pens[biot::segmentSlots];
        for (; used != 0; used &= used - 1) {
            const int32_t p = std::countr_zero(used);
            platform::gdi::Pen* const slotPen = home.pens[p].get();
            for (int32_t word = 0; word < 2; ++word) {
                imageSlots_[word] |= byPen[p][word];
                for (uint64_t bits = byPen[p][word]; bits != 0; bits &= bits - 1) {
                    pens[count] = slotPen;
                    segments.line(64 * word + std::countr_zero(bits), lines[count++]);
                }
            }
        }
        memory->drawLines(lines, count, pens);
    }
}

void Biot::renderMask() {
    Habitat& home = *world;
    const int32_t w = right - left + 1;
    const int32_t h = bottom - top + 1;
    if (mask == nullptr) {
        mask = platform::gdi::createMonochromeBitmap(w, h);
    }
    DeviceContext* memory = home.memoryDC;
    if (mask == nullptr || memory == nullptr) {
        return;
    }
    const int32_t shown = std::min(segShown, biot::segmentSlots);
    const SlotBits bits = slotBits(*this, shown);
    const uint64_t* slots = bits.grown;
    const platform::gdi::SelectedBitmap selected(*memory, mask);
    memory->fillRect(PixelRect{0, 0, w, h}, StockBrush::White);
    const platform::gdi::SelectedPen inPen(*memory,
                                           home.pens[colourNumber(ColourNumber::black)].get());
    // The image drawn just before holds the same lines (the geometry only changes with the images
    // released): when it drew the same slots, its pixels are the mask's, whatever their pens.
    const bool sameLines = image != nullptr && slots[0] == imageSlots_[0] &&
                           slots[1] == imageSlots_[1] && memory->replayLines(image);
    if (!sameLines) {
        platform::gdi::LineEnds lines[biot::segmentSlots];
        const SegmentLines segments(*this);
        int32_t count = 0;
        for (int32_t word = 0; word < 2; ++word) {
            for (uint64_t grown = slots[word]; grown != 0; grown &= grown - 1) {
                segments.line(64 * word + std::countr_zero(grown), lines[count++]);
            }
        }
        memory->drawLines(lines, count);
    }
}

void Biot::show() {
    Habitat& home = *world;
    if (home.flickerFree != 0) {
        compose(*this, false, true);
        return;
    }
    if (image == nullptr || home.windowDC == nullptr || home.memoryDC == nullptr) {
        return;
    }
    transfer(*home.memoryDC, image, *home.windowDC, left, top, right - left + 1, bottom - top + 1,
             RasterOp::Or);
}

void Biot::erase() {
    Habitat& home = *world;
    if (home.flickerFree != 0) {
        compose(*this, true, false);
        return;
    }
    if (mask == nullptr || home.windowDC == nullptr || home.memoryDC == nullptr) {
        return;
    }
    transfer(*home.memoryDC, mask, *home.windowDC, drawnLeft, drawnTop, right - left + 1,
             bottom - top + 1, RasterOp::And);
}

void Biot::move() {
    Habitat& home = *world;
    if (home.flickerFree != 0) {
        compose(*this, true, true);
        return;
    }
    if (home.windowDC == nullptr || home.memoryDC == nullptr) {
        return;
    }
    // The erase where it was drawn and the show where it is, as erase() and show() would do
    // them, in one call.
    const int32_t w = right - left + 1;
    const int32_t h = bottom - top + 1;
    platform::gdi::BitmapTransfer transfers[2];
    int32_t count = 0;
    if (mask != nullptr) {
        transfers[count++] = {drawnLeft, drawnTop, w, h, mask, RasterOp::And};
    }
    if (image != nullptr) {
        transfers[count++] = {left, top, w, h, image, RasterOp::Or};
    }
    home.windowDC->bitBltBitmaps(transfers, count, *home.memoryDC);
}

} // namespace quorvane
