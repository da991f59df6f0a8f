#include "GdiTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace quorvane {

namespace {

struct LineCase {
    const char* name;
    int32_t dx, dy;
    Points expected; // sorted by row, then column
};

// From (10, 10). Where a line passes exactly between two pixels the upper one of a vertical pair
// and the left one of a horizontal pair is lit, in whichever direction the line is drawn.
const LineCase lineCases[] = {
    {"octant 1, ties", 4, 2, {{10, 10}, {11, 10}, {12, 11}, {13, 11}}},
    {"octant 2, ties", 2, 4, {{10, 10}, {10, 11}, {11, 12}, {11, 13}}},
    {"octant 3, ties", -2, 4, {{10, 10}, {9, 11}, {9, 12}, {8, 13}}},
    {"octant 4, ties", -4, 2, {{9, 10}, {10, 10}, {8, 11}, {7, 11}}},
    {"octant 5, ties", -4, -2, {{7, 8}, {8, 9}, {9, 9}, {10, 10}}},
    {"octant 6, ties", -2, -4, {{8, 7}, {9, 8}, {9, 9}, {10, 10}}},
    {"octant 7, ties", 2, -4, {{11, 7}, {11, 8}, {10, 9}, {10, 10}}},
    {"octant 8, ties", 4, -2, {{13, 8}, {11, 9}, {12, 9}, {10, 10}}},
    {"shallow", 5, 2, {{10, 10}, {11, 10}, {12, 11}, {13, 11}, {14, 12}}},
    {"very shallow", 7, 1, {{10, 10}, {11, 10}, {12, 10}, {13, 10}, {14, 11}, {15, 11}, {16, 11}}},
    {"steep up-left", -1, -5, {{9, 6}, {9, 7}, {10, 8}, {10, 9}, {10, 10}}},
    {"right", 3, 0, {{10, 10}, {11, 10}, {12, 10}}},
    {"left", -3, 0, {{8, 10}, {9, 10}, {10, 10}}},
    {"down", 0, 3, {{10, 10}, {10, 11}, {10, 12}}},
    {"up", 0, -3, {{10, 8}, {10, 9}, {10, 10}}},
    {"diagonal down-right", 3, 3, {{10, 10}, {11, 11}, {12, 12}}},
    {"diagonal down-left", -3, 3, {{10, 10}, {9, 11}, {8, 12}}},
    {"diagonal up-left", -3, -3, {{8, 8}, {9, 9}, {10, 10}}},
    {"diagonal up-right", 3, -3, {{12, 8}, {11, 9}, {10, 10}}},
    {"one step draws the first point only", 1, 1, {{10, 10}}},
    {"zero length draws nothing", 0, 0, {}},
};

TEST(GdiLine, PixelsOfEveryOctantLeaveTheLastPointUndrawn) {
    for (Kind kind : {Kind::Colour, Kind::Mono}) {
        Canvas canvas(21, 21, kind);
        gdi::Pen* pen = gdi::createPen({255, 255, 255});
        gdi::Pen* old = canvas.dc->selectPen(pen);
        for (const LineCase& c : lineCases) {
            canvas.fill(gdi::StockBrush::Black);
            canvas.dc->moveTo(10, 10);
            canvas.dc->lineTo(10 + c.dx, 10 + c.dy);
            Points expected = c.expected;
            std::sort(expected.begin(), expected.end(), [](auto a, auto b) {
                return std::pair(a.second, a.first) < std::pair(b.second, b.first);
            });
            EXPECT_EQ(describe(pixelsNot(*canvas.dc, 0)), describe(expected))
                << c.name << (kind == Kind::Mono ? " (monochrome)" : " (colour)");
        }
        canvas.dc->selectPen(old);
        gdi::deletePen(pen);
    }
}

TEST(GdiLine, JoinedLinesContinueFromTheEndPoint) {
    Canvas canvas(10, 10, Kind::Colour);
    gdi::Pen* pen = gdi::createPen({0, 255, 0});
    gdi::Pen* old = canvas.dc->selectPen(pen);
    EXPECT_NE(old, nullptr) << "a new context holds the stock black pen";
    canvas.dc->moveTo(2, 2);
    canvas.dc->lineTo(6, 2);
    canvas.dc->lineTo(6, 5);
    EXPECT_EQ(describe(pixelsNot(*canvas.dc, 0)),
              describe({{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {6, 3}, {6, 4}}));
    EXPECT_EQ(canvas.dc->pixel(3, 2), 0x00FF00u);
    EXPECT_EQ(canvas.dc->selectPen(old), pen);
    gdi::deletePen(pen);
}

TEST(GdiLine, MonochromeTargetsDrawOneOnlyForTheWhitePen) {
    Canvas canvas(8, 1, Kind::Mono);
    const struct {
        gdi::Colour pen;
        gdi::StockBrush background;
        uint32_t drawn;
    } cases[] = {
        {{255, 255, 255}, gdi::StockBrush::Black, 0xFFFFFF},
        {{0, 0, 0}, gdi::StockBrush::White, 0},
        {{255, 255, 254}, gdi::StockBrush::White, 0},
        {{255, 0, 0}, gdi::StockBrush::White, 0},
    };
    for (const auto& c : cases) {
        canvas.fill(c.background);
        gdi::Pen* pen = gdi::createPen(c.pen);
        gdi::Pen* old = canvas.dc->selectPen(pen);
        canvas.dc->moveTo(1, 0);
        canvas.dc->lineTo(4, 0);
        canvas.dc->selectPen(old);
        gdi::deletePen(pen);
        const uint32_t background = c.background == gdi::StockBrush::White ? 0xFFFFFF : 0;
        EXPECT_EQ(canvas.pixels(),
                  (std::vector<uint32_t>{background, c.drawn, c.drawn, c.drawn, background,
                                         background, background, background}))
            << "pen " << std::hex << c.pen.pixel();
    }
}

// A line that runs past the target's edges draws exactly the pixels the whole line would draw
// there: compare each with the same line drawn well inside a large bitmap.
TEST(GdiLine, ClippingKeepsThePixelsOfTheWholeLine) {
    constexpr int32_t offset = 80;
    for (Kind kind : {Kind::Colour, Kind::Mono}) {
        Canvas small(13, 9, kind);
        Canvas large(200, 200, kind);
        gdi::Pen* pens[2] = {gdi::createPen({255, 255, 255}), gdi::createPen({255, 255, 255})};
        gdi::Pen* olds[2] = {small.dc->selectPen(pens[0]), large.dc->selectPen(pens[1])};
        std::mt19937 random(613);
        std::uniform_int_distribution<int32_t> coordinate(-30, 45);
        for (int n = 0; n < 3000; ++n) {
            const int32_t x0 = coordinate(random), y0 = coordinate(random);
            const int32_t x1 = coordinate(random), y1 = coordinate(random);
            small.fill(gdi::StockBrush::Black);
            large.fill(gdi::StockBrush::Black);
            small.dc->moveTo(x0, y0);
            small.dc->lineTo(x1, y1);
            large.dc->moveTo(x0 + offset, y0 + offset);
            large.dc->lineTo(x1 + offset, y1 + offset);
            Points expected;
            for (int32_t y = 0; y < 9; ++y) {
                for (int32_t x = 0; x < 13; ++x) {
                    if (large.dc->pixel(x + offset, y + offset) != 0) {
                        expected.emplace_back(x, y);
                    }
                }
            }
            ASSERT_EQ(describe(pixelsNot(*small.dc, 0)), describe(expected))
                << "(" << x0 << "," << y0 << ") to (" << x1 << "," << y1 << ")";
        }
        small.dc->selectPen(olds[0]);
        large.dc->selectPen(olds[1]);
        gdi::deletePen(pens[0]);
        gdi::deletePen(pens[1]);
    }
}

TEST(GdiLine, FarAwayEndPointsCostNothingAndStayExact) {
    Canvas canvas(30, 12, Kind::Colour);
    gdi::Pen* pen = gdi::createPen({255, 255, 0});
    gdi::Pen* old = canvas.dc->selectPen(pen);
    // y = 5 + 2 * (x + 2e9) / 4e9 is just above 6 across the bitmap.
    canvas.dc->moveTo(-2000000000, 5);
    canvas.dc->lineTo(2000000000, 7);
    Points expected;
    for (int32_t x = 0; x < 30; ++x) {
        expected.emplace_back(x, 6);
    }
    EXPECT_EQ(describe(pixelsNot(*canvas.dc, 0)), describe(expected));
    // A diagonal from far away lights the diagonal pixels inside.
    canvas.fill(gdi::StockBrush::Black);
    canvas.dc->moveTo(-1000000000, -1000000000);
    canvas.dc->lineTo(1000000000, 1000000000);
    expected.clear();
    for (int32_t k = 0; k < 12; ++k) {
        expected.emplace_back(k, k);
    }
    EXPECT_EQ(describe(pixelsNot(*canvas.dc, 0)), describe(expected));
    // Corner to corner of the 32-bit plane, just below the diagonal: y = x - 1 here.
    canvas.fill(gdi::StockBrush::Black);
    canvas.dc->moveTo(INT32_MIN, INT32_MIN);
    canvas.dc->lineTo(INT32_MAX, INT32_MAX - 1);
    expected.clear();
    for (int32_t k = 1; k <= 12; ++k) {
        expected.emplace_back(k, k - 1);
    }
    EXPECT_EQ(describe(pixelsNot(*canvas.dc, 0)), describe(expected));
    // Wholly outside, past every side and the full 32-bit range: nothing.
    canvas.fill(gdi::StockBrush::Black);
    const int32_t outside[][4] = {{INT32_MIN, -5, INT32_MAX, -9},
                                  {-5, INT32_MIN, -1, INT32_MAX},
                                  {INT32_MAX, INT32_MAX, 30, 12},
                                  {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN}};
    for (const auto& l : outside) {
        canvas.dc->moveTo(l[0], l[1]);
        canvas.dc->lineTo(l[2], l[3]);
    }
    EXPECT_EQ(describe(pixelsNot(*canvas.dc, 0)), "");
    canvas.dc->selectPen(old);
    gdi::deletePen(pen);
}

TEST(GdiLine, FramebufferLinesMarkWhatTheyDrew) {
    gdi::Framebuffer frame(40, 30);
    gdi::PixelRect taken[gdi::Framebuffer::maxDirty];
    {
        std::lock_guard lock(frame.mutex());
        (void)frame.takeDirty(taken, gdi::Framebuffer::maxDirty);
    }
    gdi::DeviceContext* dc = gdi::acquireFramebufferDC(frame);
    gdi::Pen* pen = gdi::createPen({0, 0, 255});
    gdi::Pen* old = dc->selectPen(pen);
    dc->moveTo(5, 5);
    dc->lineTo(9, 7);
    dc->moveTo(-10, 20);
    dc->lineTo(-2, 25); // wholly outside: nothing to present
    dc->selectPen(old);
    gdi::deletePen(pen);
    EXPECT_EQ(describe(pixelsNot(*dc, 0)), describe({{5, 5}, {6, 5}, {7, 6}, {8, 6}}));
    std::lock_guard lock(frame.mutex());
    EXPECT_EQ(frame.pixels()[6 * 40 + 7], 0x0000FFu);
    ASSERT_EQ(frame.takeDirty(taken, gdi::Framebuffer::maxDirty), 1);
    EXPECT_EQ(taken[0].left, 5);
    EXPECT_EQ(taken[0].top, 5);
    EXPECT_EQ(taken[0].right, 9);
    EXPECT_EQ(taken[0].bottom, 7);
    gdi::releaseFramebufferDC(dc);
}

} // namespace

// A mask made from an image's lines: replaying them in a black pen gives exactly what drawing
// them does, clipped lines and lines in many pens included; a bitmap drawn some other way, or of
// another size, is refused and nothing is drawn.
TEST(GdiLine, ReplayedLinesAreTheLinesThemselves) {
    std::mt19937 random(7);
    gdi::Pen* pens[] = {gdi::createPen({0, 255, 0}), gdi::createPen({255, 0, 0}),
                        gdi::createPen({0, 0, 128}), gdi::createPen({0, 0, 0})};
    for (int32_t round = 0; round < 20; ++round) {
        const int32_t w = 5 + int32_t(random() % 30), h = 5 + int32_t(random() % 30);
        Canvas image(w, h, Kind::Colour), drawn(w, h, Kind::Mono), replayed(w, h, Kind::Mono);
        image.fill(gdi::StockBrush::Black);
        drawn.fill(gdi::StockBrush::White);
        replayed.fill(gdi::StockBrush::White);
        drawn.dc->selectPen(pens[3]);
        replayed.dc->selectPen(pens[3]);
        for (int32_t k = int32_t(random() % 7); k > 0; --k) { // few enough to be listed
            const int32_t x0 = int32_t(random() % (w + 8)) - 4,
                          y0 = int32_t(random() % (h + 8)) - 4;
            const int32_t x1 = int32_t(random() % (w + 8)) - 4,
                          y1 = int32_t(random() % (h + 8)) - 4;
            image.dc->selectPen(pens[random() % 4]);
            image.dc->moveTo(x0, y0);
            image.dc->lineTo(x1, y1);
            drawn.dc->moveTo(x0, y0);
            drawn.dc->lineTo(x1, y1);
        }
        ASSERT_TRUE(replayed.dc->replayLines(image.bitmap));
        EXPECT_EQ(replayed.pixels(), drawn.pixels()) << "round " << round;
    }

    Canvas image(10, 10, Kind::Colour), other(10, 10, Kind::Mono), smaller(9, 10, Kind::Mono);
    image.fill(gdi::StockBrush::Black);
    image.dc->selectPen(pens[0]);
    image.dc->moveTo(0, 0);
    image.dc->lineTo(9, 9);
    EXPECT_FALSE(smaller.dc->replayLines(image.bitmap)) << "another size";
    image.dc->bitBlt(0, 0, 2, 2, *other.dc, 0, 0, gdi::RasterOp::Copy);
    other.fill(gdi::StockBrush::White);
    EXPECT_FALSE(other.dc->replayLines(image.bitmap)) << "drawn by a transfer since its fill";
    EXPECT_TRUE(pixelsNot(*other.dc, 0xFFFFFF).empty());
    image.fill(gdi::StockBrush::Black);
    EXPECT_TRUE(other.dc->replayLines(image.bitmap)) << "a new fill starts a new list";
    for (gdi::Pen* pen : pens) {
        gdi::deletePen(pen);
    }
}

// Many lines at once draw what moving to each start and drawing to each end draws, bitmaps and
// framebuffers alike, and leave the current position at the last end.
TEST(GdiLine, ManyLinesAtOnceAreLinesOneByOne) {
    std::mt19937 random(3);
    std::vector<gdi::LineEnds> lines;
    for (int32_t k = 0; k < 30; ++k) {
        auto coordinate = [&] { return int32_t(random() % 50) - 5; };
        lines.push_back({coordinate(), coordinate(), coordinate(), coordinate()});
    }
    gdi::Pen* pen = gdi::createPen({0, 128, 128});
    // The third time into colour bitmaps whose trace a transfer has ended, so that the lines
    // are walked without one.
    const std::pair<Kind, bool> kinds[] = {
        {Kind::Colour, false}, {Kind::Mono, false}, {Kind::Colour, true}};
    for (const auto& [kind, untraced] : kinds) {
        Canvas batch(40, 40, kind), single(40, 40, kind), white(1, 1, kind);
        white.fill(gdi::StockBrush::White);
        for (Canvas* c : {&batch, &single}) {
            c->fill(gdi::StockBrush::White);
            c->dc->selectPen(pen);
            if (untraced) {
                c->dc->bitBlt(0, 0, 1, 1, *white.dc, 0, 0, gdi::RasterOp::Copy);
            }
        }
        batch.dc->drawLines(lines.data(), int32_t(lines.size()));
        for (const gdi::LineEnds& l : lines) {
            single.dc->moveTo(l.x0, l.y0);
            single.dc->lineTo(l.x1, l.y1);
        }
        batch.dc->lineTo(0, 0);
        single.dc->lineTo(0, 0);
        EXPECT_EQ(batch.pixels(), single.pixels());
        batch.dc->selectPen(nullptr);
    }
    gdi::Framebuffer frames[2] = {{40, 40}, {40, 40}};
    gdi::DeviceContext* batch = gdi::acquireFramebufferDC(frames[0]);
    gdi::DeviceContext* single = gdi::acquireFramebufferDC(frames[1]);
    batch->selectPen(pen);
    single->selectPen(pen);
    batch->drawLines(lines.data(), int32_t(lines.size()));
    for (const gdi::LineEnds& l : lines) {
        single->moveTo(l.x0, l.y0);
        single->lineTo(l.x1, l.y1);
    }
    EXPECT_EQ(pixelsNot(*batch, 0), pixelsNot(*single, 0));
    gdi::PixelRect a[gdi::Framebuffer::maxDirty], b[gdi::Framebuffer::maxDirty];
    int32_t na = 0, nb = 0;
    {
        std::lock_guard lock(frames[0].mutex());
        na = frames[0].takeDirty(a, gdi::Framebuffer::maxDirty);
    }
    {
        std::lock_guard lock(frames[1].mutex());
        nb = frames[1].takeDirty(b, gdi::Framebuffer::maxDirty);
    }
    ASSERT_EQ(na, nb);
    for (int32_t k = 0; k < na; ++k) {
        EXPECT_EQ(a[k].left, b[k].left);
        EXPECT_EQ(a[k].bottom, b[k].bottom);
    }
    gdi::releaseFramebufferDC(batch);
    gdi::releaseFramebufferDC(single);
    gdi::deletePen(pen);
}

} // namespace quorvane
