#include "GdiTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace quorvane {

namespace {

constexpr uint32_t W = 0xFFFFFF;
constexpr uint32_t grey = 0x808080;
constexpr uint32_t teal = 0x123456;

const char* opName(gdi::RasterOp op) {
    switch (op) {
    case gdi::RasterOp::Copy:
        return "copy";
    case gdi::RasterOp::Or:
        return "or";
    case gdi::RasterOp::And:
        return "and";
    }
    return "?";
}

// Four pixels each side, every combination of kinds and operations. Monochrome values are
// written as black and white; a colour source meets a monochrome target as white -> 1, else 0.
struct TransferCase {
    Kind src, dst;
    gdi::RasterOp op;
    std::vector<uint32_t> source, target, expected;
};

const TransferCase transferCases[] = {
    {Kind::Colour,
     Kind::Colour,
     gdi::RasterOp::Copy,
     {0, W, teal, grey},
     {W, 0, grey, teal},
     {0, W, teal, grey}},
    {Kind::Colour,
     Kind::Colour,
     gdi::RasterOp::Or,
     {0, W, teal, grey},
     {W, 0, grey, teal},
     {W, W, teal | grey, grey | teal}},
    {Kind::Colour,
     Kind::Colour,
     gdi::RasterOp::And,
     {0, W, teal, grey},
     {W, 0, grey, teal},
     {0, 0, teal& grey, grey& teal}},
    {Kind::Mono, Kind::Colour, gdi::RasterOp::Copy, {0, W, 0, W}, {teal, teal, W, 0}, {0, W, 0, W}},
    {Kind::Mono,
     Kind::Colour,
     gdi::RasterOp::Or,
     {0, W, 0, W},
     {teal, teal, W, 0},
     {teal, W, W, W}},
    {Kind::Mono,
     Kind::Colour,
     gdi::RasterOp::And,
     {0, W, 0, W},
     {teal, teal, W, 0},
     {0, teal, 0, 0}},
    {Kind::Colour,
     Kind::Mono,
     gdi::RasterOp::Copy,
     {W, teal, 0, 0xFFFFFE},
     {0, W, W, W},
     {W, 0, 0, 0}},
    {Kind::Colour, Kind::Mono, gdi::RasterOp::Or, {W, teal, 0, W}, {0, W, 0, W}, {W, W, 0, W}},
    {Kind::Colour, Kind::Mono, gdi::RasterOp::And, {W, teal, 0, W}, {0, W, W, W}, {0, 0, 0, W}},
    {Kind::Mono, Kind::Mono, gdi::RasterOp::Copy, {0, W, 0, W}, {0, 0, W, W}, {0, W, 0, W}},
    {Kind::Mono, Kind::Mono, gdi::RasterOp::Or, {0, W, 0, W}, {0, 0, W, W}, {0, W, W, W}},
    {Kind::Mono, Kind::Mono, gdi::RasterOp::And, {0, W, 0, W}, {0, 0, W, W}, {0, 0, 0, W}},
};

TEST(GdiBlit, TransfersBetweenEveryKind) {
    for (const TransferCase& c : transferCases) {
        Canvas src(2, 2, c.src);
        Canvas dst(2, 2, c.dst);
        src.set(c.source);
        dst.set(c.target);
        EXPECT_TRUE(dst.dc->bitBlt(0, 0, 2, 2, *src.dc, 0, 0, c.op));
        EXPECT_EQ(dst.pixels(), c.expected)
            << opName(c.op) << (c.src == Kind::Mono ? " mono" : " colour") << " into "
            << (c.dst == Kind::Mono ? "mono" : "colour");
    }
}

// A model of a clipped copy: every target pixel whose source pixel exists is copied.
std::vector<uint32_t> modelCopy(const std::vector<uint32_t>& src, int32_t sw, int32_t sh,
                                std::vector<uint32_t> dst, int32_t dw, int32_t dh, int32_t x,
                                int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy) {
    for (int32_t j = 0; j < h; ++j) {
        for (int32_t i = 0; i < w; ++i) {
            const int32_t tx = x + i, ty = y + j, fx = sx + i, fy = sy + j;
            if (tx >= 0 && ty >= 0 && tx < dw && ty < dh && fx >= 0 && fy >= 0 && fx < sw &&
                fy < sh) {
                dst[size_t(ty * dw + tx)] = src[size_t(fy * sw + fx)];
            }
        }
    }
    return dst;
}

// Past every edge of the target and the source, for both kinds of source (widths that cross
// a 32-bit word of a monochrome row).
TEST(GdiBlit, ClipsAtEveryEdgeOfTargetAndSource) {
    constexpr int32_t sw = 37, sh = 4, dw = 35, dh = 5;
    for (Kind kind : {Kind::Colour, Kind::Mono}) {
        Canvas src(sw, sh, kind);
        std::vector<uint32_t> source;
        for (int32_t i = 0; i < sw * sh; ++i) {
            source.push_back(kind == Kind::Mono ? ((i * 7) % 3 == 0 ? W : 0) : uint32_t(i + 1));
        }
        src.set(source);
        Canvas dst(dw, dh, Kind::Colour);
        const std::vector<uint32_t> expectedSource = src.pixels();
        for (int32_t x : {-40, -38, -3, 0, 2, 33, 35}) {
            for (int32_t y : {-5, -1, 0, 3, 5}) {
                for (int32_t sx : {-36, -2, 0, 5, 36}) {
                    for (int32_t sy : {-4, -1, 0, 2}) {
                        dst.dc->fillRect({0, 0, dw, dh}, gdi::StockBrush::White);
                        std::vector<uint32_t> before = dst.pixels();
                        dst.dc->bitBlt(x, y, 39, 6, *src.dc, sx, sy, gdi::RasterOp::Copy);
                        ASSERT_EQ(dst.pixels(), modelCopy(expectedSource, sw, sh, before, dw, dh, x,
                                                          y, 39, 6, sx, sy))
                            << "at " << x << "," << y << " from " << sx << "," << sy;
                    }
                }
            }
        }
    }
}

TEST(GdiBlit, EmptyAndNegativeSizesChangeNothing) {
    Canvas src(3, 3, Kind::Colour);
    Canvas dst(3, 3, Kind::Colour);
    src.fill(gdi::StockBrush::White);
    EXPECT_TRUE(dst.dc->bitBlt(0, 0, 0, 3, *src.dc, 0, 0, gdi::RasterOp::Copy));
    EXPECT_FALSE(dst.dc->bitBlt(0, 0, -3, 3, *src.dc, 0, 0, gdi::RasterOp::Copy));
    EXPECT_FALSE(dst.dc->bitBlt(3, 3, 3, -3, *src.dc, 0, 0, gdi::RasterOp::Copy));
    EXPECT_EQ(pixelsNot(*dst.dc, 0).size(), 0u);
}

// Moving a block within one bitmap reads each source pixel before it is overwritten.
TEST(GdiBlit, OverlappingTransfersWithinOneSurface) {
    const struct {
        int32_t x, y, sx, sy;
    } moves[] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0},
                 {0, 0, 0, 1}, {2, 1, 1, 0}, {0, 0, 2, 2}};
    for (Kind kind : {Kind::Colour, Kind::Mono}) {
        for (gdi::RasterOp op : {gdi::RasterOp::Copy, gdi::RasterOp::Or, gdi::RasterOp::And}) {
            for (const auto& m : moves) {
                Canvas canvas(6, 5, kind);
                std::vector<uint32_t> start;
                for (int32_t i = 0; i < 30; ++i) {
                    start.push_back(kind == Kind::Mono ? (i % 3 == 1 ? W : 0)
                                                       : (uint32_t(i) * 0x050709u + 1) & W);
                }
                canvas.set(start);
                Canvas copy(6, 5, kind);
                copy.set(start);
                // The model: the same transfer from an untouched copy.
                Canvas model(6, 5, kind);
                model.set(start);
                model.dc->bitBlt(m.x, m.y, 4, 3, *copy.dc, m.sx, m.sy, op);
                canvas.dc->bitBlt(m.x, m.y, 4, 3, *canvas.dc, m.sx, m.sy, op);
                EXPECT_EQ(canvas.pixels(), model.pixels())
                    << opName(op) << " to " << m.x << "," << m.y << " from " << m.sx << "," << m.sy;
            }
        }
    }
}

TEST(GdiBlit, FramebufferContextsAreSourcesAndTargets) {
    gdi::Framebuffer frame(20, 10);
    gdi::Framebuffer other(5, 5);
    gdi::DeviceContext* window = gdi::acquireFramebufferDC(frame);
    gdi::DeviceContext* otherWindow = gdi::acquireFramebufferDC(other);
    gdi::Bitmap* refused = gdi::createMonochromeBitmap(1, 1);
    EXPECT_EQ(window->selectBitmap(refused), nullptr) << "a framebuffer context takes no bitmap";
    gdi::deleteBitmap(refused);
    Canvas block(4, 4, Kind::Colour);
    block.fill(gdi::StockBrush::White);
    {
        std::lock_guard lock(frame.mutex());
        gdi::PixelRect r[4];
        (void)frame.takeDirty(r, 4);
    }
    // Memory -> window, window -> itself (one lock, no deadlock), window -> memory, and
    // window -> another window.
    EXPECT_TRUE(window->bitBlt(18, 8, 4, 4, *block.dc, 0, 0, gdi::RasterOp::Copy));
    EXPECT_TRUE(window->bitBlt(0, 0, 2, 2, *window, 18, 8, gdi::RasterOp::Or));
    Canvas back(3, 3, Kind::Colour);
    EXPECT_TRUE(back.dc->bitBlt(0, 0, 3, 3, *window, 17, 7, gdi::RasterOp::Copy));
    EXPECT_TRUE(otherWindow->bitBlt(0, 0, 5, 5, *window, 0, 0, gdi::RasterOp::Copy));
    EXPECT_EQ(back.pixels(), (std::vector<uint32_t>{0, 0, 0, 0, W, W, 0, W, W}));
    EXPECT_EQ(pixelsNot(*otherWindow, 0), (Points{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    std::lock_guard lock(frame.mutex());
    gdi::PixelRect dirty[4];
    ASSERT_EQ(frame.takeDirty(dirty, 4), 2);
    EXPECT_EQ(dirty[0].left, 18);
    EXPECT_EQ(dirty[0].top, 8);
    EXPECT_EQ(dirty[0].right, 20);
    EXPECT_EQ(dirty[0].bottom, 10);
    EXPECT_EQ(dirty[1].right, 2);
    gdi::releaseFramebufferDC(otherWindow);
    gdi::releaseFramebufferDC(window);
}

// How the World shows and erases a biot: lines into a colour image (pens per colour, on black)
// and a mask (black lines on white), OR-ed on to show and AND-ed to erase. Erasing clears exactly
// the biot's own pixels, including where it overlaps another biot.
TEST(GdiBlit, ShowAndEraseABiot) {
    gdi::Framebuffer frame(40, 30);
    gdi::DeviceContext* window = gdi::acquireFramebufferDC(frame);
    gdi::DeviceContext* memory = gdi::createCompatibleDC(window);
    gdi::Bitmap* image = gdi::createCompatibleBitmap(window, 9, 9);
    gdi::Bitmap* mask = gdi::createMonochromeBitmap(9, 9);
    gdi::Pen* green = gdi::createPen({0, 255, 0});
    gdi::Pen* red = gdi::createPen({255, 0, 0});
    gdi::Pen* black = gdi::createPen({0, 0, 0});
    const int32_t segments[][4] = {{4, 4, 8, 4}, {4, 4, 4, 0}, {4, 4, 0, 8}};

    gdi::Bitmap* original = memory->selectBitmap(image);
    memory->fillRect({0, 0, 9, 9}, gdi::StockBrush::Black);
    gdi::Pen* originalPen = memory->selectPen(green);
    for (const auto& s : segments) {
        memory->selectPen(&s == &segments[1] ? red : green);
        memory->moveTo(s[0], s[1]);
        memory->lineTo(s[2], s[3]);
    }
    memory->selectBitmap(mask);
    memory->fillRect({0, 0, 9, 9}, gdi::StockBrush::White);
    memory->selectPen(black);
    for (const auto& s : segments) {
        memory->moveTo(s[0], s[1]);
        memory->lineTo(s[2], s[3]);
    }
    memory->selectBitmap(original);

    // Another biot's pixel inside the box, one outside it.
    {
        std::lock_guard lock(frame.mutex());
        frame.pixels()[14 * 40 + 16] = 0x0000FF; // under a green segment
        frame.pixels()[12 * 40 + 12] = 0x0000FF; // inside the box, off the lines
        frame.pixels()[2 * 40 + 2] = 0x0000FF;
    }
    memory->selectBitmap(image);
    window->bitBlt(10, 10, 9, 9, *memory, 0, 0, gdi::RasterOp::Or);
    memory->selectBitmap(original);
    EXPECT_EQ(window->pixel(14, 14), 0x00FF00u) << "the last segment through the centre wins";
    EXPECT_EQ(window->pixel(14, 11), 0xFF0000u);
    EXPECT_EQ(window->pixel(16, 14), 0x00FFFFu) << "OR mixes with what was there";
    EXPECT_EQ(window->pixel(18, 14), 0u) << "the last point of a segment is left undrawn";

    memory->selectBitmap(mask);
    window->bitBlt(10, 10, 9, 9, *memory, 0, 0, gdi::RasterOp::And);
    memory->selectBitmap(original);
    EXPECT_EQ(pixelsNot(*window, 0), (Points{{2, 2}, {12, 12}}));

    memory->selectPen(originalPen);
    gdi::deleteDC(memory);
    gdi::releaseFramebufferDC(window);
    gdi::deleteBitmap(image);
    gdi::deleteBitmap(mask);
    gdi::deletePen(green);
    gdi::deletePen(red);
    gdi::deletePen(black);
}

// Several transfers in one call leave the window and its changed rectangles as the same
// transfers one by one do, those that cannot go the usual way (clipped, or a bitmap of another
// size than asked) among them.
TEST(GdiBlit, TransfersInOneCallAsOneByOne) {
    gdi::Framebuffer single(40, 30), batched(40, 30);
    gdi::DeviceContext* one = gdi::acquireFramebufferDC(single);
    gdi::DeviceContext* all = gdi::acquireFramebufferDC(batched);
    gdi::DeviceContext* memory = gdi::createCompatibleDC(one);
    gdi::Bitmap* image = gdi::createCompatibleBitmap(one, 9, 9);
    gdi::Bitmap* mask = gdi::createMonochromeBitmap(9, 9);
    gdi::Pen* green = gdi::createPen({0, 255, 0});
    gdi::Pen* black = gdi::createPen({0, 0, 0});
    const gdi::LineEnds lines[] = {{4, 4, 8, 4}, {4, 4, 4, 0}, {4, 4, 0, 8}};
    gdi::Bitmap* original = memory->selectBitmap(image);
    memory->fillRect({0, 0, 9, 9}, gdi::StockBrush::Black);
    gdi::Pen* originalPen = memory->selectPen(green);
    memory->drawLines(lines, 3);
    memory->selectBitmap(mask);
    memory->fillRect({0, 0, 9, 9}, gdi::StockBrush::White);
    memory->selectPen(black);
    memory->drawLines(lines, 3);
    memory->selectBitmap(original);
    for (gdi::Framebuffer* frame : {&single, &batched}) {
        std::lock_guard lock(frame->mutex());
        std::fill(frame->pixels(), frame->pixels() + 40 * 30, 0x000000FFu);
        frame->clearDirty();
    }

    const gdi::BitmapTransfer transfers[] = {
        {3, 3, 9, 9, image, gdi::RasterOp::Or},   {3, 3, 9, 9, mask, gdi::RasterOp::And},
        {35, 25, 9, 9, image, gdi::RasterOp::Or}, // clipped at the right and the bottom
        {20, 10, 8, 8, image, gdi::RasterOp::Or}, // less than the whole image
        {14, 4, 9, 9, image, gdi::RasterOp::Or},  {20, 10, 9, 9, mask, gdi::RasterOp::And},
    };
    for (const gdi::BitmapTransfer& t : transfers) {
        one->bitBltBitmap(t.x, t.y, t.w, t.h, *memory, t.bitmap, t.op);
    }
    all->bitBltBitmaps(transfers, 6, *memory);
    EXPECT_EQ(memory->selectBitmap(original), original) << "the memory context keeps its bitmap";

    gdi::PixelRect taken[2][gdi::Framebuffer::maxDirty];
    int32_t counts[2] = {};
    for (int32_t k = 0; k < 2; ++k) {
        gdi::Framebuffer& frame = k == 0 ? single : batched;
        std::lock_guard lock(frame.mutex());
        counts[k] = frame.takeDirty(taken[k], gdi::Framebuffer::maxDirty);
    }
    ASSERT_EQ(counts[0], counts[1]);
    for (int32_t i = 0; i < counts[0]; ++i) {
        EXPECT_EQ(taken[0][i].left, taken[1][i].left);
        EXPECT_EQ(taken[0][i].top, taken[1][i].top);
        EXPECT_EQ(taken[0][i].right, taken[1][i].right);
        EXPECT_EQ(taken[0][i].bottom, taken[1][i].bottom);
    }
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            ASSERT_EQ(one->pixel(x, y), all->pixel(x, y)) << x << ", " << y;
        }
    }
    EXPECT_EQ(all->pixel(19, 8), 0x00FFFFu) << "the image shown where no mask erased it";
    EXPECT_EQ(all->pixel(8, 7), 0u) << "the mask erased the image shown before it";

    memory->selectPen(originalPen);
    gdi::deleteDC(memory);
    gdi::releaseFramebufferDC(one);
    gdi::releaseFramebufferDC(all);
    gdi::deleteBitmap(image);
    gdi::deleteBitmap(mask);
    gdi::deletePen(green);
    gdi::deletePen(black);
}

} // namespace

// Images and masks drawn only by a whole fill and lines are transferred through the list of the
// pixels their lines lit. Whatever the lines, the clipping and the fills before them, the target
// must come out as from a bitmap of the same pixels drawn any other way.
TEST(GdiBlit, TracedImagesTransferAsWholeOnes) {
    gdi::Pen* pens[] = {gdi::createPen({0, 255, 0}), gdi::createPen({255, 0, 0}),
                        gdi::createPen({0, 0, 0}), gdi::createPen({255, 255, 255}),
                        gdi::createPen({0, 128, 128})};
    uint32_t seed = 12345;
    auto next = [&seed](int32_t n) {
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 8) % uint32_t(n));
    };
    for (int32_t round = 0; round < 60; ++round) {
        const int32_t w = 1 + next(40), h = 1 + next(40);
        const Kind kind = round % 2 == 0 ? Kind::Colour : Kind::Mono;
        Canvas traced(w, h, kind);
        // Some rounds draw twice, so the second whole fill starts from a trace.
        for (int32_t pass = 0; pass <= round % 3; ++pass) {
            traced.fill(kind == Kind::Mono ? gdi::StockBrush::White : gdi::StockBrush::Black);
            const int32_t lines = next(round < 50 ? 30 : 400); // the last rounds overflow
            for (int32_t k = 0; k < lines; ++k) {
                traced.dc->selectPen(pens[next(5)]);
                traced.dc->moveTo(next(w + 10) - 5, next(h + 10) - 5);
                traced.dc->lineTo(next(w + 10) - 5, next(h + 10) - 5);
            }
        }
        // The same pixels, copied in by a transfer, which the trace does not follow.
        Canvas plain(w, h, kind);
        plain.dc->bitBlt(0, 0, w, h, *traced.dc, 0, 0, gdi::RasterOp::Copy);
        ASSERT_EQ(plain.pixels(), traced.pixels());

        // Half the rounds put the whole bitmap inside the target, the others clip it.
        const gdi::RasterOp op = kind == Kind::Mono ? gdi::RasterOp::And : gdi::RasterOp::Or;
        const bool whole = round % 4 < 2;
        const int32_t x = whole ? next(64 - w) : next(80) - 20;
        const int32_t y = whole ? next(48 - h) : next(60) - 20;
        const int32_t sx = whole ? 0 : next(6) - 2, sy = whole ? 0 : next(6) - 2;
        gdi::Framebuffer frames[2] = {{64, 48}, {64, 48}};
        std::vector<uint32_t> results[2];
        for (int32_t f = 0; f < 2; ++f) {
            gdi::DeviceContext* window = gdi::acquireFramebufferDC(frames[f]);
            window->fillRect({0, 0, 64, 48}, gdi::StockBrush::White);
            window->fillRect({3, 2, 40, 37}, gdi::StockBrush::Black);
            window->selectPen(pens[4]);
            window->moveTo(0, 40);
            window->lineTo(63, 0);
            window->bitBlt(x, y, w, h, f == 0 ? *traced.dc : *plain.dc, sx, sy, op);
            for (int32_t py = 0; py < 48; ++py) {
                for (int32_t px = 0; px < 64; ++px) {
                    results[f].push_back(window->pixel(px, py));
                }
            }
            gdi::releaseFramebufferDC(window);
        }
        EXPECT_EQ(results[0], results[1]) << "round " << round << ", " << w << " x " << h;
    }
    for (gdi::Pen* pen : pens) {
        gdi::deletePen(pen);
    }
}

// A biot's image is made for the window it is shown in, and its mask is the image's lines
// replayed black on white: such bitmaps are transferred through what their lines recorded as
// they were drawn, and the mask's bits are only written when something reads them. Onto the
// window they were made for or another one, whole or clipped, drawn once or again after a new
// fill, they must give what bitmaps of the same pixels drawn any other way give.
TEST(GdiBlit, WindowImagesAndReplayedMasksTransferAsPlainOnes) {
    gdi::Pen* pens[] = {gdi::createPen({0, 255, 0}), gdi::createPen({255, 0, 0}),
                        gdi::createPen({0, 0, 255}), gdi::createPen({0, 0, 0})};
    uint32_t seed = 777;
    auto next = [&seed](int32_t n) {
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 8) % uint32_t(n));
    };
    gdi::Framebuffer made(64, 48); // the window the images are made for
    gdi::DeviceContext* madeFor = gdi::acquireFramebufferDC(made);
    for (int32_t round = 0; round < 40; ++round) {
        const int32_t w = 1 + next(30), h = 1 + next(30);
        gdi::DeviceContext* memory = gdi::createCompatibleDC(madeFor);
        gdi::Bitmap* image = gdi::createCompatibleBitmap(madeFor, w, h);
        gdi::Bitmap* mask = gdi::createMonochromeBitmap(w, h);
        gdi::Bitmap* original = memory->selectBitmap(image);
        gdi::Pen* originalPen = memory->selectPen(pens[0]);
        for (int32_t pass = 0; pass <= round % 2; ++pass) {
            memory->selectBitmap(image);
            memory->fillRect({0, 0, w, h}, gdi::StockBrush::Black);
            for (int32_t k = next(25); k > 0; --k) {
                memory->selectPen(pens[next(3)]); // colours; black is the mask's
                if (round % 3 == 1) {
                    // A few of the lines at once, as a body's are drawn: inside the image,
                    // where they are worked out for the window as they are drawn.
                    gdi::LineEnds lines[4];
                    const int32_t count = std::min(k, 1 + next(4));
                    k -= count - 1;
                    for (gdi::LineEnds& l : lines) {
                        l = {next(w), next(h), next(w), next(h)};
                    }
                    memory->drawLines(lines, count);
                    continue;
                }
                memory->moveTo(next(w + 6) - 3, next(h + 6) - 3);
                memory->lineTo(next(w + 6) - 3, next(h + 6) - 3);
            }
            memory->selectBitmap(mask);
            memory->fillRect({0, 0, w, h}, gdi::StockBrush::White);
            memory->selectPen(pens[3]);
            ASSERT_TRUE(memory->replayLines(image));
        }

        // Onto the window they were made for, or a narrower one; whole or clipped.
        const int32_t width = round % 3 == 0 ? 50 : 64;
        const bool whole = round % 4 < 2;
        const int32_t x = whole ? next(width - w + 1) : next(width + 20) - 20;
        const int32_t y = whole ? next(48 - h + 1) : next(60) - 20;
        std::vector<uint32_t> results[2];
        auto transfer = [&](gdi::DeviceContext& images, gdi::DeviceContext& masks,
                            std::vector<uint32_t>& out) {
            gdi::Framebuffer frame(width, 48);
            gdi::DeviceContext* window = gdi::acquireFramebufferDC(frame);
            window->fillRect({0, 0, width, 48}, gdi::StockBrush::White);
            window->fillRect({3, 2, 40, 37}, gdi::StockBrush::Black);
            window->bitBlt(x, y, w, h, images, 0, 0, gdi::RasterOp::Or);
            window->bitBlt(x + 2, y + 1, w, h, masks, 0, 0, gdi::RasterOp::And);
            for (int32_t py = 0; py < 48; ++py) {
                for (int32_t px = 0; px < width; ++px) {
                    out.push_back(window->pixel(px, py));
                }
            }
            gdi::releaseFramebufferDC(window);
        };
        gdi::DeviceContext* maskDC = gdi::createCompatibleDC(nullptr);
        gdi::Bitmap* maskOriginal = maskDC->selectBitmap(mask);
        memory->selectBitmap(image);
        transfer(*memory, *maskDC, results[0]);
        // The same pixels, copied by transfers the traces do not follow (the mask's are read).
        Canvas plainImage(w, h, Kind::Colour);
        Canvas plainMask(w, h, Kind::Mono);
        plainImage.dc->bitBlt(0, 0, w, h, *memory, 0, 0, gdi::RasterOp::Copy);
        plainMask.dc->bitBlt(0, 0, w, h, *maskDC, 0, 0, gdi::RasterOp::Copy);
        transfer(*plainImage.dc, *plainMask.dc, results[1]);
        EXPECT_EQ(results[0], results[1]) << "round " << round << ", " << w << " x " << h;
        // The mask's pixels read as the image's lines, black on white.
        for (int32_t py = 0; py < h; ++py) {
            for (int32_t px = 0; px < w; ++px) {
                ASSERT_EQ(maskDC->pixel(px, py), memory->pixel(px, py) != 0 ? 0u : 0xFFFFFFu)
                    << px << "," << py << " round " << round;
            }
        }

        maskDC->selectBitmap(maskOriginal);
        gdi::deleteDC(maskDC);
        memory->selectPen(originalPen);
        memory->selectBitmap(original);
        gdi::deleteDC(memory);
        gdi::deleteBitmap(image);
        gdi::deleteBitmap(mask);
    }
    gdi::releaseFramebufferDC(madeFor);
    for (gdi::Pen* pen : pens) {
        gdi::deletePen(pen);
    }
}

// An image's lines drawn many at once, short and long, in several pens, come out as the same
// lines drawn one by one: the same pixels, and the same picture when the image is shown.
TEST(GdiBlit, ImageLinesDrawnAtOnceShowAsLinesDrawnOneByOne) {
    gdi::Pen* pens[] = {gdi::createPen({0, 255, 0}), gdi::createPen({255, 0, 0}),
                        gdi::createPen({0, 0, 255})};
    uint32_t seed = 4242;
    auto next = [&seed](int32_t n) {
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 8) % uint32_t(n));
    };
    gdi::Framebuffer made(120, 100);
    gdi::DeviceContext* madeFor = gdi::acquireFramebufferDC(made);
    for (int32_t round = 0; round < 30; ++round) {
        const int32_t w = 1 + next(90), h = 1 + next(90);
        std::vector<uint32_t> pixels[2], shown[2];
        for (int32_t way = 0; way < 2; ++way) {
            const uint32_t start = seed;
            gdi::DeviceContext* memory = gdi::createCompatibleDC(madeFor);
            gdi::Bitmap* image = gdi::createCompatibleBitmap(madeFor, w, h);
            gdi::Bitmap* original = memory->selectBitmap(image);
            gdi::Pen* originalPen = memory->selectPen(pens[0]);
            memory->fillRect({0, 0, w, h}, gdi::StockBrush::Black);
            for (int32_t group = next(4); group >= 0; --group) {
                memory->selectPen(pens[next(3)]);
                gdi::LineEnds lines[8];
                const int32_t count = 1 + next(8);
                for (int32_t k = 0; k < count; ++k) {
                    // Mostly inside, now and then past an edge.
                    const int32_t spill = next(6) == 0 ? 4 : 0;
                    lines[k] = {next(w + 2 * spill) - spill, next(h), next(w), next(h)};
                }
                if (way == 0) {
                    memory->drawLines(lines, count);
                } else {
                    for (int32_t k = 0; k < count; ++k) {
                        memory->moveTo(lines[k].x0, lines[k].y0);
                        memory->lineTo(lines[k].x1, lines[k].y1);
                    }
                }
            }
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    pixels[way].push_back(memory->pixel(x, y));
                }
            }
            gdi::Framebuffer frame(120, 100);
            gdi::DeviceContext* window = gdi::acquireFramebufferDC(frame);
            window->fillRect({0, 0, 120, 100}, gdi::StockBrush::White);
            window->fillRect({5, 5, 60, 70}, gdi::StockBrush::Black);
            window->bitBlt(next(120 - w + 1), next(100 - h + 1), w, h, *memory, 0, 0,
                           gdi::RasterOp::Or);
            for (int32_t y = 0; y < 100; ++y) {
                for (int32_t x = 0; x < 120; ++x) {
                    shown[way].push_back(window->pixel(x, y));
                }
            }
            gdi::releaseFramebufferDC(window);
            memory->selectPen(originalPen);
            memory->selectBitmap(original);
            gdi::deleteDC(memory);
            gdi::deleteBitmap(image);
            if (way == 0) {
                seed = start; // the same lines and places again
            }
        }
        ASSERT_EQ(pixels[0], pixels[1]) << "round " << round << ", " << w << " x " << h;
        ASSERT_EQ(shown[0], shown[1]) << "round " << round << ", " << w << " x " << h;
    }
    gdi::releaseFramebufferDC(madeFor);
    for (gdi::Pen* pen : pens) {
        gdi::deletePen(pen);
    }
}

// An image whose lines light more pixels than its trace may list (8 (w + h) + 32 entries: 672
// for 40 x 40), drawn at once as a body is, then given to its mask and filled again for the next
// look: every line shows, in the image and in the mask, and the second fill finds what the first
// left. 19 rows fit in the compiled entries' rounded-up block but not in the trace; 40 rows do
// not fit in either.
TEST(GdiBlit, AnImageWithMoreLitPixelsThanItsTraceListsKeepsEveryLine) {
    constexpr int32_t side = 40;
    constexpr gdi::Colour lit{0, 255, 0};
    gdi::Pen* green = gdi::createPen(lit);
    gdi::Pen* black = gdi::createPen({0, 0, 0});
    gdi::Framebuffer made(64, 48);
    gdi::DeviceContext* madeFor = gdi::acquireFramebufferDC(made);
    for (const int32_t rows : {19, 40}) {
        std::vector<gdi::LineEnds> lines;
        for (int32_t y = 0; y < rows; ++y) {
            lines.push_back({0, y, side - 1, y});
        }
        Canvas plain(side, side, Kind::Colour);
        plain.fill(gdi::StockBrush::Black);
        plain.dc->selectPen(green);
        plain.dc->drawLines(lines.data(), rows);
        const std::vector<uint32_t> expected = plain.pixels();

        gdi::DeviceContext* memory = gdi::createCompatibleDC(madeFor);
        gdi::Bitmap* image = gdi::createCompatibleBitmap(madeFor, side, side);
        gdi::Bitmap* mask = gdi::createMonochromeBitmap(side, side);
        gdi::Bitmap* original = memory->selectBitmap(image);
        gdi::Pen* originalPen = memory->selectPen(green);
        for (int32_t look = 0; look < 2; ++look) {
            SCOPED_TRACE(std::to_string(rows) + " rows, look " + std::to_string(look));
            memory->selectBitmap(image);
            memory->selectPen(green);
            memory->fillRect({0, 0, side, side}, gdi::StockBrush::Black);
            memory->drawLines(lines.data(), rows);
            memory->selectBitmap(mask);
            memory->fillRect({0, 0, side, side}, gdi::StockBrush::White);
            memory->selectPen(black);
            if (!memory->replayLines(image)) {
                memory->drawLines(lines.data(), rows);
            }
            // The mask's black pixels read as the image's lit ones.
            auto shown = [&](bool mask) {
                std::vector<uint32_t> out;
                for (int32_t y = 0; y < side; ++y) {
                    for (int32_t x = 0; x < side; ++x) {
                        const uint32_t p = memory->pixel(x, y);
                        out.push_back(!mask ? p : p == 0 ? lit.pixel() : 0u);
                    }
                }
                return out;
            };
            EXPECT_EQ(shown(true), expected) << "the mask";
            memory->selectBitmap(image);
            EXPECT_EQ(shown(false), expected) << "the image";
        }
        memory->selectPen(originalPen);
        memory->selectBitmap(original);
        gdi::deleteDC(memory);
        gdi::deleteBitmap(image);
        gdi::deleteBitmap(mask);
    }
    gdi::releaseFramebufferDC(madeFor);
    gdi::deletePen(green);
    gdi::deletePen(black);
}

// An image made for a window so wide that its offsets there would not fit in 32 bits is drawn
// all the same, its lines where they belong.
TEST(GdiBlit, ImagesForAVeryWideWindowDrawTheirLinesInPlace) {
    gdi::Framebuffer wide(70000, 2);
    gdi::DeviceContext* window = gdi::acquireFramebufferDC(wide);
    constexpr int32_t height = 65000;
    gdi::Bitmap* image = gdi::createCompatibleBitmap(window, 2, height);
    ASSERT_NE(image, nullptr);
    gdi::DeviceContext* memory = gdi::createCompatibleDC(window);
    gdi::Bitmap* original = memory->selectBitmap(image);
    gdi::Pen* pen = gdi::createPen({0, 255, 0});
    gdi::Pen* originalPen = memory->selectPen(pen);
    memory->fillRect({0, 0, 2, height}, gdi::StockBrush::Black);
    const gdi::LineEnds line{1, 0, 1, height - 1};
    memory->drawLines(&line, 1);
    for (int32_t y = 0; y < height; y += 997) {
        EXPECT_EQ(memory->pixel(0, y), 0u) << y;
        EXPECT_EQ(memory->pixel(1, y), 0x00FF00u) << y;
    }
    EXPECT_EQ(memory->pixel(1, height - 2), 0x00FF00u);
    memory->selectPen(originalPen);
    memory->selectBitmap(original);
    gdi::deleteDC(memory);
    gdi::deleteBitmap(image);
    gdi::deletePen(pen);
    gdi::releaseFramebufferDC(window);
}

// An image shown straight after its lines are drawn keeps no pixels of its own: each pixel's
// colour is the last pen through it, as an image drawn into its pixels shows. Lines meet at one
// point the way a body's arms do and cross elsewhere; more lines after a transfer, and a window
// of another width, must still show the last pen, and so must the image's own pixels when read.
TEST(GdiBlit, ImagesShownBeforeTheirPixelsAreReadShowTheLastPenOfEachPixel) {
    gdi::Pen* pens[] = {gdi::createPen({0, 255, 0}), gdi::createPen({255, 0, 0}),
                        gdi::createPen({0, 0, 255}), gdi::createPen({255, 255, 255})};
    uint32_t seed = 977;
    auto next = [&seed](int32_t n) {
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 8) % uint32_t(n));
    };
    gdi::Framebuffer made(120, 100);
    gdi::DeviceContext* madeFor = gdi::acquireFramebufferDC(made);
    Canvas black(1, 1, Kind::Colour);
    black.fill(gdi::StockBrush::Black);
    for (int32_t round = 0; round < 40; ++round) {
        const int32_t w = 2 + next(40), h = 2 + next(40);
        const int32_t cx = next(w), cy = next(h);
        // [0]: an image as a biot's; [1]: the same lines drawn into its pixels, its trace ended
        // by a transfer before they are drawn.
        gdi::DeviceContext* memory[2];
        gdi::Bitmap* image[2];
        gdi::Bitmap* original[2];
        for (int32_t way = 0; way < 2; ++way) {
            memory[way] = gdi::createCompatibleDC(madeFor);
            image[way] = gdi::createCompatibleBitmap(madeFor, w, h);
            original[way] = memory[way]->selectBitmap(image[way]);
            memory[way]->fillRect({0, 0, w, h}, gdi::StockBrush::Black);
        }
        memory[1]->bitBlt(0, 0, 1, 1, *black.dc, 0, 0, gdi::RasterOp::Copy);
        const auto drawGroups = [&](int32_t groups) {
            for (; groups > 0; --groups) {
                gdi::Pen* pen = pens[next(4)];
                gdi::LineEnds lines[8];
                const int32_t count = 1 + next(8);
                for (int32_t k = 0; k < count; ++k) {
                    const bool fromCentre = next(3) != 0;
                    lines[k] = {fromCentre ? cx : next(w), fromCentre ? cy : next(h), next(w),
                                next(h)};
                }
                for (int32_t way = 0; way < 2; ++way) {
                    memory[way]->selectPen(pen);
                    memory[way]->drawLines(lines, count);
                }
            }
        };
        const auto shown = [&](int32_t way, int32_t width, int32_t x, int32_t y) {
            gdi::Framebuffer frame(width, 60);
            gdi::DeviceContext* window = gdi::acquireFramebufferDC(frame);
            window->fillRect({0, 0, width, 60}, gdi::StockBrush::Black);
            window->fillRect({0, 0, width / 2, 30}, gdi::StockBrush::White);
            window->bitBlt(x, y, w, h, *memory[way], 0, 0, gdi::RasterOp::Or);
            std::vector<uint32_t> pixels;
            for (int32_t py = 0; py < 60; ++py) {
                for (int32_t px = 0; px < width; ++px) {
                    pixels.push_back(window->pixel(px, py));
                }
            }
            gdi::releaseFramebufferDC(window);
            return pixels;
        };
        drawGroups(1 + next(4));
        const int32_t x = next(120 - w + 1), y = next(60 - h + 1);
        ASSERT_EQ(shown(0, 120, x, y), shown(1, 120, x, y)) << "round " << round;
        drawGroups(1 + next(2));
        ASSERT_EQ(shown(0, 120, x, y), shown(1, 120, x, y)) << "more lines, round " << round;
        ASSERT_EQ(shown(0, 77, 1, 2), shown(1, 77, 1, 2)) << "a narrower window, round " << round;
        for (int32_t py = 0; py < h; ++py) {
            for (int32_t px = 0; px < w; ++px) {
                ASSERT_EQ(memory[0]->pixel(px, py), memory[1]->pixel(px, py))
                    << "(" << px << "," << py << "), round " << round;
            }
        }
        for (int32_t way = 0; way < 2; ++way) {
            memory[way]->selectPen(nullptr);
            memory[way]->selectBitmap(original[way]);
            gdi::deleteDC(memory[way]);
            gdi::deleteBitmap(image[way]);
        }
    }
    gdi::releaseFramebufferDC(madeFor);
    for (gdi::Pen* pen : pens) {
        gdi::deletePen(pen);
    }
}

// Twenty pens through one shared point: an image shown before its pixels are written shows
// every line, with the last pen at the shared point, as one drawn into its pixels does.
TEST(GdiBlit, AnImageOfManyPensThroughOnePointShowsEveryLine) {
    gdi::Framebuffer made(40, 40);
    gdi::DeviceContext* madeFor = gdi::acquireFramebufferDC(made);
    Canvas black(1, 1, Kind::Colour);
    black.fill(gdi::StockBrush::Black);
    std::vector<gdi::Pen*> pens;
    for (int32_t k = 0; k < 20; ++k) {
        pens.push_back(gdi::createPen({uint8_t(10 * k + 5), uint8_t(255 - 9 * k), 40}));
    }
    std::vector<uint32_t> shown[2];
    for (int32_t way = 0; way < 2; ++way) {
        gdi::DeviceContext* memory = gdi::createCompatibleDC(madeFor);
        gdi::Bitmap* image = gdi::createCompatibleBitmap(madeFor, 30, 30);
        gdi::Bitmap* original = memory->selectBitmap(image);
        memory->fillRect({0, 0, 30, 30}, gdi::StockBrush::Black);
        if (way == 1) {
            memory->bitBlt(0, 0, 1, 1, *black.dc, 0, 0,
                           gdi::RasterOp::Copy); // drawn into its pixels
        }
        for (int32_t k = 0; k < 20; ++k) {
            memory->selectPen(pens[size_t(k)]);
            const gdi::LineEnds line{15, 15, k < 10 ? 3 * k : 29, k < 10 ? 0 : 3 * (k - 10)};
            memory->drawLines(&line, 1);
        }
        gdi::Framebuffer frame(40, 40);
        gdi::DeviceContext* window = gdi::acquireFramebufferDC(frame);
        window->bitBlt(5, 5, 30, 30, *memory, 0, 0, gdi::RasterOp::Or);
        for (int32_t y = 0; y < 40; ++y) {
            for (int32_t x = 0; x < 40; ++x) {
                shown[way].push_back(window->pixel(x, y));
            }
        }
        gdi::releaseFramebufferDC(window);
        memory->selectPen(nullptr);
        memory->selectBitmap(original);
        gdi::deleteDC(memory);
        gdi::deleteBitmap(image);
    }
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_NE(std::count(shown[0].begin(), shown[0].end(), 0u), 40 * 40);
    gdi::releaseFramebufferDC(madeFor);
    for (gdi::Pen* pen : pens) {
        gdi::deletePen(pen);
    }
}

namespace {

// The window's pixels after the transfer, with a black left half and a white right one under
// it, so that both an OR and an AND show what they change.
std::vector<uint32_t> afterTransfer(gdi::DeviceContext& source, int32_t w, int32_t h, int32_t x,
                                    int32_t y, gdi::RasterOp op) {
    gdi::Framebuffer frame(80, 60);
    gdi::DeviceContext* window = gdi::acquireFramebufferDC(frame);
    window->fillRect({0, 0, 80, 60}, gdi::StockBrush::Black);
    window->fillRect({40, 0, 80, 60}, gdi::StockBrush::White);
    window->bitBlt(x, y, w, h, source, 0, 0, op);
    std::vector<uint32_t> pixels;
    for (int32_t py = 0; py < 60; ++py) {
        for (int32_t px = 0; px < 80; ++px) {
            pixels.push_back(window->pixel(px, py));
        }
    }
    gdi::releaseFramebufferDC(window);
    return pixels;
}

} // namespace

// An image made for a window, as a biot's: its lines drawn at once, each in its own pen, show
// as the same lines drawn one pen at a time, also when another image is drawn between two calls
// that draw them; drawn again in one pen from the lines it holds,
// it shows as filled and drawn again in that pen; and the mask made of its lines keeps them
// while the image is drawn anew, until the mask is drawn again itself.
TEST(GdiBlit, WindowImagesTheirPensTheirRepaintsAndTheMasksOfTheirLines) {
    gdi::Pen* pens[] = {gdi::createPen({0, 255, 0}), gdi::createPen({255, 0, 0}),
                        gdi::createPen({0, 0, 255}), gdi::createPen({0, 128, 128})};
    gdi::Pen* black = gdi::createPen({0, 0, 0});
    uint32_t seed = 4242;
    auto next = [&seed](int32_t n) {
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 8) % uint32_t(n));
    };
    gdi::Framebuffer made(80, 60);
    gdi::DeviceContext* madeFor = gdi::acquireFramebufferDC(made);
    for (int32_t round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        const int32_t w = 2 + next(30), h = 2 + next(30);
        const int32_t x = next(80 - w + 1), y = next(60 - h + 1);
        const auto randomLines = [&](gdi::LineEnds* lines, gdi::Pen** linePens, int32_t count) {
            const int32_t cx = next(w), cy = next(h);
            for (int32_t k = 0; k < count; ++k) {
                const bool fromCentre = next(3) != 0;
                lines[k] = {fromCentre ? cx : next(w), fromCentre ? cy : next(h), next(w), next(h)};
                linePens[k] = pens[next(4)];
            }
        };
        gdi::LineEnds lines[40];
        gdi::Pen* linePens[40];
        const int32_t count = 1 + next(40);
        randomLines(lines, linePens, count);

        gdi::DeviceContext* memory = gdi::createCompatibleDC(madeFor);
        gdi::Bitmap* image = gdi::createCompatibleBitmap(madeFor, w, h);
        gdi::Bitmap* mask = gdi::createMonochromeBitmap(w, h);
        gdi::Bitmap* original = memory->selectBitmap(image);
        memory->fillRect({0, 0, w, h}, gdi::StockBrush::Black);
        const int32_t first = next(count + 1);
        memory->drawLines(lines, first, linePens);
        {
            gdi::DeviceContext* between = gdi::createCompatibleDC(madeFor);
            gdi::Bitmap* another = gdi::createCompatibleBitmap(madeFor, h, w);
            gdi::Bitmap* anotherOriginal = between->selectBitmap(another);
            between->fillRect({0, 0, h, w}, gdi::StockBrush::Black);
            gdi::LineEnds across[1] = {{0, 0, h - 1, w - 1}};
            between->drawLines(across, 1, linePens);
            between->selectBitmap(anotherOriginal);
            gdi::deleteBitmap(another);
            gdi::deleteDC(between);
        }
        memory->drawLines(lines + first, count - first, linePens + first);
        // The same lines one at a time, into a plain bitmap.
        Canvas plain(w, h, Kind::Colour);
        plain.fill(gdi::StockBrush::Black);
        for (int32_t k = 0; k < count; ++k) {
            plain.dc->selectPen(linePens[k]);
            plain.dc->moveTo(lines[k].x0, lines[k].y0);
            plain.dc->lineTo(lines[k].x1, lines[k].y1);
        }
        ASSERT_EQ(afterTransfer(*memory, w, h, x, y, gdi::RasterOp::Or),
                  afterTransfer(*plain.dc, w, h, x, y, gdi::RasterOp::Or));

        // The mask of these lines.
        gdi::DeviceContext* maskDC = gdi::createCompatibleDC(nullptr);
        gdi::Bitmap* maskOriginal = maskDC->selectBitmap(mask);
        maskDC->fillRect({0, 0, w, h}, gdi::StockBrush::White);
        maskDC->selectPen(black);
        ASSERT_TRUE(maskDC->replayLines(image));
        Canvas plainMask(w, h, Kind::Mono);
        plainMask.fill(gdi::StockBrush::White);
        plainMask.dc->selectPen(black);
        for (int32_t k = 0; k < count; ++k) {
            plainMask.dc->moveTo(lines[k].x0, lines[k].y0);
            plainMask.dc->lineTo(lines[k].x1, lines[k].y1);
        }
        const std::vector<uint32_t> erased =
            afterTransfer(*plainMask.dc, w, h, x, y, gdi::RasterOp::And);
        ASSERT_EQ(afterTransfer(*maskDC, w, h, x, y, gdi::RasterOp::And), erased);

        // In one pen again: as a fill and the same lines in it.
        gdi::Pen* flash = pens[next(4)];
        memory->selectPen(flash);
        ASSERT_TRUE(memory->repaintLines());
        plain.fill(gdi::StockBrush::Black);
        plain.dc->selectPen(flash);
        plain.dc->drawLines(lines, count);
        ASSERT_EQ(afterTransfer(*memory, w, h, x, y, gdi::RasterOp::Or),
                  afterTransfer(*plain.dc, w, h, x, y, gdi::RasterOp::Or));
        ASSERT_EQ(afterTransfer(*maskDC, w, h, x, y, gdi::RasterOp::And), erased);

        // Other lines in the image: the mask still erases the first ones.
        gdi::LineEnds others[40];
        gdi::Pen* otherPens[40];
        const int32_t otherCount = 1 + next(40);
        randomLines(others, otherPens, otherCount);
        memory->fillRect({0, 0, w, h}, gdi::StockBrush::Black);
        memory->drawLines(others, otherCount, otherPens);
        ASSERT_EQ(afterTransfer(*maskDC, w, h, x, y, gdi::RasterOp::And), erased);
        plain.fill(gdi::StockBrush::Black);
        for (int32_t k = 0; k < otherCount; ++k) {
            plain.dc->selectPen(otherPens[k]);
            plain.dc->moveTo(others[k].x0, others[k].y0);
            plain.dc->lineTo(others[k].x1, others[k].y1);
        }
        ASSERT_EQ(afterTransfer(*memory, w, h, x, y, gdi::RasterOp::Or),
                  afterTransfer(*plain.dc, w, h, x, y, gdi::RasterOp::Or));

        maskDC->selectBitmap(maskOriginal);
        gdi::deleteDC(maskDC);
        memory->selectBitmap(original);
        gdi::deleteDC(memory);
        gdi::deleteBitmap(image);
        gdi::deleteBitmap(mask);
    }
    // Nothing to repaint in a bitmap drawn otherwise than by fills and lines.
    Canvas copied(8, 8, Kind::Colour);
    copied.fill(gdi::StockBrush::Black);
    Canvas other(4, 4, Kind::Colour);
    other.fill(gdi::StockBrush::White);
    copied.dc->bitBlt(1, 1, 4, 4, *other.dc, 0, 0, gdi::RasterOp::Copy);
    EXPECT_FALSE(copied.dc->repaintLines());
    gdi::releaseFramebufferDC(madeFor);
    for (gdi::Pen* pen : pens) {
        gdi::deletePen(pen);
    }
    gdi::deletePen(black);
}

// A bitmap has no pixels of its own until something draws or reads them: a new one reads as
// all 0 (black, or bit 0), transfers as such, and takes what is drawn into it.
TEST(GdiBlit, NewBitmapsReadAndTransferAsAllZero) {
    for (const Kind kind : {Kind::Colour, Kind::Mono}) {
        Canvas fresh(10, 7, kind);
        EXPECT_TRUE(pixelsNot(*fresh.dc, 0).empty());
        // AND of all-black bits blackens; OR of black pixels changes nothing.
        const std::vector<uint32_t> anded =
            afterTransfer(*fresh.dc, 10, 7, 35, 20, gdi::RasterOp::And);
        for (int32_t py = 20; py < 27; ++py) {
            for (int32_t px = 35; px < 45; ++px) {
                ASSERT_EQ(anded[size_t(py) * 80 + size_t(px)], 0u) << px << "," << py;
            }
        }
        Canvas black(10, 7, kind);
        black.fill(gdi::StockBrush::Black);
        EXPECT_EQ(afterTransfer(*fresh.dc, 10, 7, 35, 20, gdi::RasterOp::Or),
                  afterTransfer(*black.dc, 10, 7, 35, 20, gdi::RasterOp::Or));
        fresh.dc->fillRect({2, 1, 5, 3}, gdi::StockBrush::White);
        EXPECT_EQ(pixelsNot(*fresh.dc, 0).size(), 6u);
    }
}

} // namespace quorvane
