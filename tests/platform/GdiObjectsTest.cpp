#include "GdiTestSupport.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <thread>

namespace quorvane {

namespace {

TEST(GdiObjects, BitmapSizes) {
    const struct {
        int32_t w, h;
        bool made;
    } sizes[] = {{1, 1, true},         {0, 5, false},  {5, 0, false},
                 {-1, 4, false},       {4, -1, false}, {0, 0, false},
                 {33, 1, true},        {1, 70, true},  {INT32_MAX, INT32_MAX, false},
                 {INT32_MIN, 2, false}};
    for (const auto& s : sizes) {
        for (Kind kind : {Kind::Colour, Kind::Mono}) {
            gdi::Bitmap* b = kind == Kind::Mono ? gdi::createMonochromeBitmap(s.w, s.h)
                                                : gdi::createCompatibleBitmap(nullptr, s.w, s.h);
            EXPECT_EQ(b != nullptr, s.made) << s.w << " x " << s.h;
            if (b != nullptr) {
                EXPECT_EQ(gdi::bitmapWidth(b), s.w);
                EXPECT_EQ(gdi::bitmapHeight(b), s.h);
                EXPECT_EQ(gdi::bitmapIsMonochrome(b), kind == Kind::Mono);
            }
            gdi::deleteBitmap(b);
        }
    }
    EXPECT_EQ(gdi::bitmapWidth(nullptr), 0);
    gdi::deleteBitmap(nullptr);
    gdi::deletePen(nullptr);
    gdi::deleteDC(nullptr);
    gdi::releaseFramebufferDC(nullptr);
}

// Freed bitmaps are made again from a pool: a bitmap from it is as clear as a new one, whatever
// was drawn into its block before and whatever its size was then.
TEST(GdiObjects, BitmapsFromThePoolStartClear) {
    gdi::Pen* red = gdi::createPen({255, 0, 0});
    gdi::Pen* black = gdi::createPen({0, 0, 0});
    struct Use {
        int32_t w, h;
        Kind kind;
        bool traced; // drawn by a fill and lines only, or also by a transfer
    };
    const Use uses[] = {{30, 20, Kind::Colour, true},  {20, 30, Kind::Colour, false},
                        {31, 19, Kind::Colour, true},  {40, 40, Kind::Mono, true},
                        {70, 9, Kind::Mono, false},    {12, 50, Kind::Colour, true},
                        {48, 48, Kind::Colour, false}, {16, 16, Kind::Mono, true}};
    for (int32_t round = 0; round < 3; ++round) {
        for (const Use& use : uses) {
            SCOPED_TRACE(std::to_string(use.w) + " x " + std::to_string(use.h));
            Canvas canvas(use.w, use.h, use.kind);
            EXPECT_TRUE(pixelsNot(*canvas.dc, 0).empty()) << "made clear";
            canvas.fill(use.kind == Kind::Mono ? gdi::StockBrush::White : gdi::StockBrush::Black);
            canvas.dc->selectPen(use.kind == Kind::Mono ? black : red);
            for (int32_t k = 0; k < 12; ++k) {
                canvas.dc->moveTo(k * 3 % use.w, 0);
                canvas.dc->lineTo(use.w - 1 - k, use.h - 1);
            }
            if (!use.traced) {
                Canvas other(4, 4, Kind::Colour);
                other.fill(gdi::StockBrush::White);
                canvas.dc->bitBlt(1, 1, 4, 4, *other.dc, 0, 0, gdi::RasterOp::Copy);
            }
            canvas.dc->selectPen(nullptr);
        }
    }
    // Made again and again at one size, the bitmaps come from the pool, not the heap.
    const gdi::BitmapStats before = gdi::bitmapStats();
    for (int32_t k = 0; k < 100; ++k) {
        gdi::deleteBitmap(gdi::createCompatibleBitmap(nullptr, 30, 20));
    }
    const gdi::BitmapStats after = gdi::bitmapStats();
    EXPECT_EQ(after.made - before.made, 100u);
    EXPECT_LE(after.heapAllocations - before.heapAllocations, 1u);

    // Each thread pools what it frees, whoever made it; a pool goes when its thread ends.
    std::vector<gdi::Bitmap*> handedOver;
    std::atomic<bool> dirty{false};
    std::thread maker([&] {
        for (int32_t k = 0; k < 200; ++k) {
            gdi::Bitmap* b = gdi::createCompatibleBitmap(nullptr, 10 + k % 7, 10);
            Canvas check(10 + k % 7, 10, Kind::Colour);
            if (!pixelsNot(*check.dc, 0).empty()) {
                dirty = true;
            }
            check.fill(gdi::StockBrush::White);
            if (k % 2 == 0) {
                handedOver.push_back(b);
            } else {
                gdi::deleteBitmap(b);
            }
        }
    });
    maker.join();
    for (gdi::Bitmap* b : handedOver) {
        gdi::deleteBitmap(b);
    }
    EXPECT_FALSE(dirty);
    Canvas again(12, 10, Kind::Colour);
    EXPECT_TRUE(pixelsNot(*again.dc, 0).empty());
    gdi::deletePen(red);
    gdi::deletePen(black);
}

TEST(GdiObjects, NewContextHoldsTheStockObjects) {
    gdi::DeviceContext* dc = gdi::createCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->width(), 1);
    EXPECT_EQ(dc->height(), 1);
    gdi::Bitmap* b = gdi::createCompatibleBitmap(dc, 3, 2);
    gdi::Bitmap* stock = dc->selectBitmap(b);
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(gdi::bitmapWidth(stock), 1);
    EXPECT_TRUE(gdi::bitmapIsMonochrome(stock));
    EXPECT_EQ(dc->width(), 3);
    EXPECT_EQ(dc->selectBitmap(stock), b);
    EXPECT_EQ(dc->selectBitmap(nullptr), nullptr) << "selecting nothing keeps the selection";
    EXPECT_EQ(dc->width(), 1);
    // The stock objects are shared and survive being "deleted" and drawn on.
    gdi::Pen* stockPen = dc->selectPen(nullptr);
    EXPECT_EQ(stockPen, nullptr);
    gdi::Pen* white = gdi::createPen({255, 255, 255});
    stockPen = dc->selectPen(white);
    dc->fillRect({0, 0, 1, 1}, gdi::StockBrush::White);
    dc->moveTo(0, 0);
    dc->lineTo(1, 0);
    EXPECT_EQ(dc->pixel(0, 0), 0u);
    EXPECT_EQ(dc->selectPen(stockPen), white);
    gdi::deleteBitmap(stock);
    gdi::deletePen(stockPen);
    gdi::deleteDC(dc);
    gdi::deleteBitmap(b);
    gdi::deletePen(white);

    gdi::DeviceContext* again = gdi::createCompatibleDC(nullptr);
    EXPECT_EQ(again->width(), 1);
    EXPECT_EQ(again->pixel(0, 0), 0u);
    EXPECT_EQ(again->pixel(-1, 0), 0u);
    gdi::deleteDC(again);
}

// A context per frame, on two threads: the pool gives back the same few objects.
TEST(GdiObjects, ContextsComeFromAPool) {
    gdi::Framebuffer frame(4, 4);
    std::set<gdi::DeviceContext*> seen;
    for (int i = 0; i < 1000; ++i) {
        gdi::DeviceContext* window = gdi::acquireFramebufferDC(frame);
        gdi::DeviceContext* memory = gdi::createCompatibleDC(window);
        EXPECT_EQ(memory->width(), 1) << "a reused context starts afresh";
        EXPECT_EQ(window->width(), 4);
        gdi::Bitmap* b = gdi::createMonochromeBitmap(2, 2);
        (void)memory->selectBitmap(b); // left selected: deleting the context lets go of it
        seen.insert(window);
        seen.insert(memory);
        gdi::deleteDC(memory);
        gdi::releaseFramebufferDC(window);
        gdi::deleteBitmap(b);
    }
    EXPECT_LE(seen.size(), 2u);

    std::atomic<bool> failed{false};
    auto churn = [&] {
        for (int i = 0; i < 2000; ++i) {
            gdi::DeviceContext* dc = gdi::createCompatibleDC(nullptr);
            if (dc == nullptr || dc->width() != 1) {
                failed = true;
            }
            gdi::deleteDC(dc);
        }
    };
    std::thread a(churn), b(churn);
    a.join();
    b.join();
    EXPECT_FALSE(failed);
}

TEST(GdiObjects, FillRectIsHalfOpenAndClipped) {
    const struct {
        gdi::PixelRect rect;
        int32_t expectedCount;
        int32_t firstX, firstY;
    } fills[] = {
        {{1, 1, 3, 2}, 2, 1, 1},       // [1,3) x [1,2)
        {{-5, -5, 1, 1}, 1, 0, 0},     // past the top-left corner
        {{68, 3, 100, 100}, 2, 68, 3}, // past the bottom-right corner (70 x 4)
        {{3, 0, 3, 4}, 0, 0, 0},       // empty
        {{5, 3, 2, 1}, 0, 0, 0},       // inverted
        {{0, 0, 70, 4}, 280, 0, 0},    // all, crossing monochrome words
        {{30, 2, 66, 3}, 36, 30, 2},   // inside one row, across a word boundary
    };
    for (Kind kind : {Kind::Colour, Kind::Mono}) {
        Canvas canvas(70, 4, kind);
        for (const auto& f : fills) {
            canvas.fill(gdi::StockBrush::Black);
            canvas.dc->fillRect(f.rect, gdi::StockBrush::White);
            const Points lit = pixelsNot(*canvas.dc, 0);
            ASSERT_EQ(int32_t(lit.size()), f.expectedCount)
                << f.rect.left << "," << f.rect.top << "," << f.rect.right << "," << f.rect.bottom;
            if (!lit.empty()) {
                EXPECT_EQ(lit.front(), std::pair(f.firstX, f.firstY));
                EXPECT_EQ(canvas.dc->pixel(f.firstX, f.firstY), 0xFFFFFFu);
            }
            canvas.fill(gdi::StockBrush::White);
            canvas.dc->fillRect(f.rect, gdi::StockBrush::Black);
            EXPECT_EQ(int32_t(pixelsNot(*canvas.dc, 0xFFFFFF).size()), f.expectedCount);
        }
    }
}

std::vector<std::pair<int32_t, int32_t>> taken(gdi::Framebuffer& frame, int32_t capacity = 64) {
    gdi::PixelRect out[gdi::Framebuffer::maxDirty];
    std::lock_guard lock(frame.mutex());
    const int32_t n = frame.takeDirty(out, capacity);
    std::vector<std::pair<int32_t, int32_t>> corners;
    for (int32_t i = 0; i < n; ++i) {
        corners.emplace_back(out[i].left * 1000 + out[i].top, out[i].right * 1000 + out[i].bottom);
    }
    return corners;
}

TEST(GdiFramebuffer, ResizeClearsAndMarksEverything) {
    gdi::Framebuffer frame(8, 6);
    EXPECT_EQ(taken(frame), (std::vector<std::pair<int32_t, int32_t>>{{0, 8006}}));
    EXPECT_TRUE(taken(frame).empty()) << "taking clears the list";
    {
        std::lock_guard lock(frame.mutex());
        frame.markDirty({1, 1, 3, 3});
        frame.clearDirty();
        uint64_t tiles[1] = {~uint64_t(0)};
        ASSERT_TRUE(frame.takeDirtyTiles(tiles, 1));
        EXPECT_EQ(tiles[0], 0u) << "clearing forgets the tiles";
    }
    EXPECT_TRUE(taken(frame).empty()) << "and the list";
    gdi::DeviceContext* dc = gdi::acquireFramebufferDC(frame);
    dc->fillRect({0, 0, 8, 6}, gdi::StockBrush::White);
    frame.resize(5, 9);
    EXPECT_EQ(dc->width(), 5);
    EXPECT_EQ(dc->height(), 9);
    EXPECT_TRUE(pixelsNot(*dc, 0).empty());
    EXPECT_EQ(taken(frame), (std::vector<std::pair<int32_t, int32_t>>{{0, 5009}}));
    frame.resize(-3, 4);
    EXPECT_EQ(dc->width(), 0);
    dc->fillRect({0, 0, 5, 5}, gdi::StockBrush::White); // draws nothing, no crash
    EXPECT_TRUE(taken(frame).empty());
    gdi::releaseFramebufferDC(dc);
}

// Tiles of 16 x 16 pixels: 130 columns take three words a row, so a rectangle may lie within
// one word, cross into the next or span all three, and each row it covers gets its columns.
TEST(GdiFramebuffer, DirtyTilesCoverWhatEachRectangleTouches) {
    gdi::Framebuffer frame(130 * 16, 5 * 16);
    ASSERT_EQ(frame.tileWordsPerRow(), 3);
    const struct {
        gdi::PixelRect rect;
        int32_t firstColumn, lastColumn, firstRow, lastRow;
    } cases[] = {
        {{0, 0, 1, 1}, 0, 0, 0, 0},
        {{17, 20, 48, 47}, 1, 2, 1, 2},
        {{63 * 16 + 5, 16, 65 * 16, 17}, 63, 64, 1, 1},    // across a word's end
        {{-40, 70, 5000, 900}, 0, 129, 4, 4},              // clipped, all three words
        {{128 * 16, 0, 130 * 16, 5 * 16}, 128, 129, 0, 4}, // the last word, every row
    };
    const int64_t words = int64_t(frame.tileRows()) * frame.tileWordsPerRow();
    std::vector<uint64_t> tiles(size_t(words), 0);
    std::lock_guard lock(frame.mutex());
    ASSERT_TRUE(frame.takeDirtyTiles(tiles.data(), words)); // what the resize marked
    for (const auto& c : cases) {
        frame.markDirty(c.rect);
        ASSERT_TRUE(frame.takeDirtyTiles(tiles.data(), words));
        for (int32_t row = 0; row < frame.tileRows(); ++row) {
            for (int32_t column = 0; column < frame.tileColumns(); ++column) {
                const bool marked =
                    (tiles[size_t(row * 3 + (column >> 6))] >> (column & 63) & 1u) != 0;
                const bool inside = column >= c.firstColumn && column <= c.lastColumn &&
                                    row >= c.firstRow && row <= c.lastRow;
                ASSERT_EQ(marked, inside) << "rectangle from " << c.rect.left << "," << c.rect.top
                                          << ": tile " << column << "," << row;
            }
        }
    }
    EXPECT_FALSE(frame.takeDirtyTiles(tiles.data(), words - 1)) << "too few words";
}

// A biot's erase and show overlap and come one after the other: they go out as one box. Boxes
// that would grow past the two stay apart, and a frame of more than the log keeps, or than the
// caller has room for, is taken as its tiles, which still cover everything.
TEST(GdiFramebuffer, DrawnRectanglesJoinEachEraseWithItsShow) {
    gdi::Framebuffer frame(2000, 1000);
    const int64_t words = int64_t(frame.tileRows()) * frame.tileWordsPerRow();
    std::vector<uint64_t> tiles(size_t(words), 0);
    std::lock_guard lock(frame.mutex());
    ASSERT_TRUE(frame.takeDirtyTiles(tiles.data(), words)); // what the resize marked
    frame.markDirty({10, 10, 50, 40});                      // erase
    frame.markDirty({12, 9, 52, 39});                       // show, two pixels on: joined
    frame.markDirty({300, 300, 310, 310});                  // far off: apart
    frame.markDirty({305, 290, 308, 330}); // across it, a box larger than the two: apart
    frame.markDirty({-5, 995, 10, 1010});  // clipped first
    frame.markDirty({0, 990, 10, 1000});   // then joined
    gdi::PixelRect out[4];
    ASSERT_EQ(frame.takeMarked(out, 4), 4);
    const gdi::PixelRect expected[] = {
        {10, 9, 52, 40}, {300, 300, 310, 310}, {305, 290, 308, 330}, {0, 990, 10, 1000}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(out[i].left == expected[i].left && out[i].top == expected[i].top &&
                    out[i].right == expected[i].right && out[i].bottom == expected[i].bottom)
            << "rectangle " << i << ": " << out[i].left << "," << out[i].top << " " << out[i].right
            << "," << out[i].bottom;
    }
    ASSERT_TRUE(frame.takeDirtyTiles(tiles.data(), words));
    EXPECT_TRUE(std::all_of(tiles.begin(), tiles.end(), [](uint64_t w) { return w == 0; }))
        << "taking the rectangles clears the tiles";
    EXPECT_EQ(frame.takeMarked(out, 4), 0) << "and the log";

    frame.markDirty({0, 0, 1, 1});
    frame.markDirty({100, 100, 101, 101});
    EXPECT_EQ(frame.takeMarked(out, 1), -1) << "more than the caller has room for";
    ASSERT_EQ(frame.takeMarked(out, 2), 2) << "nothing was taken";

    // Apart from each other, one a tile: more than the log keeps.
    for (int32_t k = 0; k < 3000; ++k) {
        const int32_t x = (k % 100) * 20, y = (k / 100) * 20;
        frame.markDirty({x, y, x + 1, y + 1});
    }
    std::vector<gdi::PixelRect> many(4000);
    EXPECT_EQ(frame.takeMarked(many.data(), 4000), -1);
    ASSERT_TRUE(frame.takeDirtyTiles(tiles.data(), words));
    int64_t marked = 0;
    for (uint64_t w : tiles) {
        marked += std::popcount(w);
    }
    EXPECT_EQ(marked, 3000) << "the tiles have every one";
}

TEST(GdiFramebuffer, DirtyRectanglesAreClippedAndSkippedWhenCovered) {
    gdi::Framebuffer frame(100, 50);
    (void)taken(frame);
    std::lock_guard lock(frame.mutex());
    frame.markDirty({-10, -10, 5, 5});
    frame.markDirty({90, 40, 200, 200});
    frame.markDirty({1, 1, 3, 3});      // inside the first
    frame.markDirty({100, 0, 120, 10}); // wholly outside
    frame.markDirty({7, 7, 7, 9});      // empty
    gdi::PixelRect out[4];
    ASSERT_EQ(frame.takeDirty(out, 4), 2);
    EXPECT_EQ(out[0].left, 0);
    EXPECT_EQ(out[0].right, 5);
    EXPECT_EQ(out[1].right, 100);
    EXPECT_EQ(out[1].bottom, 50);
}

// More changes than the list holds: it stays at 64, merges the closest, and what it reports
// still covers every change, also past what the framebuffer logs before it folds.
TEST(GdiFramebuffer, FullDirtyListMergesAndStillCoversEveryChange) {
    for (const int32_t changes : {200, 2500}) {
        gdi::Framebuffer frame(1000, 1000);
        (void)taken(frame);
        std::vector<gdi::PixelRect> marked;
        for (int32_t i = 0; i < changes; ++i) {
            const int32_t x = (i * 137) % 960, y = (i * 71) % 960;
            marked.push_back({x, y, x + 1 + i % 30, y + 1 + i % 17});
        }
        gdi::PixelRect out[gdi::Framebuffer::maxDirty];
        int32_t n = 0;
        {
            std::lock_guard lock(frame.mutex());
            for (const gdi::PixelRect& r : marked) {
                frame.markDirty(r);
            }
            n = frame.takeDirty(out, gdi::Framebuffer::maxDirty);
        }
        EXPECT_EQ(n, gdi::Framebuffer::maxDirty);
        int64_t reportedArea = 0;
        for (int32_t i = 0; i < n; ++i) {
            reportedArea += int64_t(out[i].right - out[i].left) * (out[i].bottom - out[i].top);
        }
        if (changes == 200) {
            EXPECT_LT(reportedArea, 1000 * 1000 / 2) << "merging keeps the rectangles small";
        }
        for (const gdi::PixelRect& r : marked) {
            for (int32_t y = r.top; y < r.bottom; ++y) {
                for (int32_t x = r.left; x < r.right; ++x) {
                    bool covered = false;
                    for (int32_t i = 0; i < n && !covered; ++i) {
                        covered = x >= out[i].left && x < out[i].right && y >= out[i].top &&
                                  y < out[i].bottom;
                    }
                    ASSERT_TRUE(covered) << x << "," << y;
                }
            }
        }
    }
}

// A store the framebuffer's pixels can move into, with room for at most limit pixels.
class CountingStore final : public gdi::PixelStore {
public:
    explicit CountingStore(int64_t limit) : limit_(limit) {}
    uint32_t* allocatePixels(int32_t width, int32_t height) override {
        if (int64_t(width) * height > limit_) {
            return nullptr;
        }
        ++live;
        blocks.push_back(std::make_unique<uint32_t[]>(size_t(width) * size_t(height)));
        std::fill_n(blocks.back().get(), size_t(width) * size_t(height), 0xDEADu); // not cleared
        return blocks.back().get();
    }
    void releasePixels(uint32_t* pixels) override {
        --live;
        EXPECT_TRUE(std::any_of(blocks.begin(), blocks.end(),
                                [pixels](const auto& b) { return b.get() == pixels; }));
    }
    int32_t live = 0;
    std::vector<std::unique_ptr<uint32_t[]>> blocks;

private:
    int64_t limit_;
};

// The pixels move into a store and back with the picture kept, sizes come from the store while
// it has room, and one it has no room for leaves the pixels on the heap.
TEST(GdiFramebuffer, PixelsMoveIntoAStoreAndBack) {
    CountingStore store(100 * 100);
    {
        gdi::Framebuffer frame(20, 10);
        gdi::DeviceContext* dc = gdi::acquireFramebufferDC(frame);
        dc->fillRect({2, 3, 5, 4}, gdi::StockBrush::White);
        (void)taken(frame);
        ASSERT_TRUE(frame.usePixelStore(&store));
        EXPECT_EQ(store.live, 1);
        EXPECT_EQ(frame.pixels(), store.blocks.back().get());
        EXPECT_EQ(pixelsNot(*dc, 0), (Points{{2, 3}, {3, 3}, {4, 3}})) << "the picture moved";
        EXPECT_EQ(taken(frame), (std::vector<std::pair<int32_t, int32_t>>{{0, 20010}}));

        frame.resize(50, 40);
        EXPECT_EQ(store.live, 1);
        EXPECT_TRUE(frame.pixelsInStore());
        EXPECT_TRUE(pixelsNot(*dc, 0).empty()) << "a new size from the store starts black";

        frame.resize(200, 100); // more than the store holds
        EXPECT_EQ(store.live, 0);
        EXPECT_FALSE(frame.pixelsInStore());
        EXPECT_EQ(dc->width(), 200);
        frame.resize(30, 30);
        EXPECT_TRUE(frame.pixelsInStore()) << "the store is asked again for each size";

        dc->fillRect({0, 0, 1, 1}, gdi::StockBrush::White);
        ASSERT_TRUE(frame.usePixelStore(nullptr));
        EXPECT_EQ(store.live, 0);
        EXPECT_FALSE(frame.pixelsInStore());
        EXPECT_EQ(pixelsNot(*dc, 0), (Points{{0, 0}}));
        gdi::releaseFramebufferDC(dc);

        CountingStore tiny(10);
        EXPECT_FALSE(frame.usePixelStore(&tiny)) << "no room: nothing moves";
        EXPECT_EQ(tiny.live, 0);
        ASSERT_TRUE(frame.usePixelStore(&store));
    }
    EXPECT_EQ(store.live, 0) << "the framebuffer gives its pixels back when it goes";
}

TEST(GdiFramebuffer, TakingIntoASmallListJoinsTheRest) {
    gdi::Framebuffer frame(100, 100);
    (void)taken(frame);
    {
        std::lock_guard lock(frame.mutex());
        frame.markDirty({0, 0, 1, 1});
        frame.markDirty({10, 10, 11, 11});
        frame.markDirty({50, 20, 51, 21});
        frame.markDirty({20, 60, 21, 61});
    }
    EXPECT_EQ(taken(frame, 2),
              (std::vector<std::pair<int32_t, int32_t>>{{0, 1001}, {10010, 51061}}));
    {
        std::lock_guard lock(frame.mutex());
        frame.markDirty({0, 0, 1, 1});
    }
    EXPECT_TRUE(taken(frame, 0).empty()) << "nothing taken into no room";
    EXPECT_EQ(taken(frame).size(), 1u) << "and nothing lost";
}

// The simulation thread draws while the user-interface thread presents: every access holds the
// framebuffer's lock (the thread sanitizer build checks this).
TEST(GdiFramebuffer, DrawingAndPresentingOnTwoThreads) {
    gdi::Framebuffer frame(64, 64);
    std::atomic<bool> done{false};
    std::thread presenter([&] {
        while (!done) {
            (void)taken(frame);
        }
    });
    Canvas image(8, 8, Kind::Colour);
    image.fill(gdi::StockBrush::White);
    gdi::DeviceContext* window = gdi::acquireFramebufferDC(frame);
    for (int i = 0; i < 3000; ++i) {
        window->bitBlt(i % 60, (i * 7) % 60, 8, 8, *image.dc, 0, 0, gdi::RasterOp::Or);
        window->moveTo(0, i % 64);
        window->lineTo(63, (i * 3) % 64);
        if (i % 500 == 0) {
            frame.resize(64, 64);
        }
    }
    done = true;
    presenter.join();
    gdi::releaseFramebufferDC(window);
}

} // namespace

} // namespace quorvane
