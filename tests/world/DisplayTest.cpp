#include "biots/Biot.h"
#include "tests/common/TestWorld.h"
#include "world/World.h"

#include <gtest/gtest.h>

namespace quorvane {

namespace {

using enum ColourNumber;
using fixture::bitmapPixel;
using fixture::setBody;
using fixture::setSegment;
using fixture::WorldFixture;

constexpr uint32_t blackPixel = 0x000000;
constexpr uint32_t whitePixel = 0xFFFFFF;
constexpr uint32_t redPixel = 0xFF0000;
constexpr uint32_t greenPixel = 0x00FF00;
constexpr uint32_t maroonPixel = 0x800000;
constexpr uint32_t yellowPixel = 0xFFFF00;

// A plus of four arms, each an inner red segment of 4 and an outer green one of 4: arm 0 points
// down, 1 left, 2 up, 3 right. The box is 16 x 16 around the origin.
void makePlus(Biot& biot) {
    setBody(biot.ownGenome.body, 3, 0, 4); // full size at stage 4, built at stage 5 (scale 1)
    setSegment(biot.ownGenome.segments[0], 4, 0, red);
    setSegment(biot.ownGenome.segments[1], 4, 0, green);
    for (int32_t p = 2; p < Genome::positions; ++p) {
        setSegment(biot.ownGenome.segments[p], 4, 0, red, 0);
    }
    biot.build(1);
    biot.segShown = 16;
}

void placeAt(Biot& biot, int32_t x, int32_t y) {
    biot.originX = x;
    biot.originY = y;
    biot.fitBox();
    biot.drawnLeft = biot.left;
    biot.drawnTop = biot.top;
}

void render(Biot& biot) {
    biot.renderImage(-1);
    biot.renderMask();
}

TEST(Display, imageAndMaskShowDamageAndLeaveOutMissingSegments) {
    WorldFixture f;
    Biot& biot = f.add();
    makePlus(biot);
    ASSERT_EQ(biot.stage, 5);
    ASSERT_EQ(biot.minX, -8);
    ASSERT_EQ(biot.maxY, 8);
    placeAt(biot, 50, 40);
    biot.segLength[0] = 2;  // inner segment of the down arm damaged: maroon
    biot.segLength[2] = 0;  // inner segment of the up arm absent
    biot.segLength[3] = -4; // inner segment of the right arm severed
    render(biot);
    ASSERT_NE(biot.image, nullptr);
    ASSERT_NE(biot.mask, nullptr);
    EXPECT_EQ(platform::gdi::bitmapWidth(biot.image), 17);
    EXPECT_EQ(platform::gdi::bitmapHeight(biot.mask), 17);
    EXPECT_EQ(biot.drawnPen, -1);

    struct Case {
        int32_t x, y; // image coordinates; the origin is (8, 8)
        uint32_t image;
        uint32_t mask;
    };
    const Case cases[] = {
        {8, 8, maroonPixel, blackPixel},  // the damaged pen is drawn last
        {8, 11, maroonPixel, blackPixel}, // damaged inner down
        {8, 12, greenPixel, blackPixel},  // outer down
        {8, 15, greenPixel, blackPixel},  //
        {8, 16, blackPixel, whitePixel},  // a line leaves its last pixel
        {5, 8, redPixel, blackPixel},     // whole inner left
        {4, 8, greenPixel, blackPixel},   // outer left
        {8, 7, blackPixel, whitePixel},   // absent inner up
        {8, 3, greenPixel, blackPixel},   // outer up
        {9, 8, blackPixel, whitePixel},   // severed inner right
        {11, 8, blackPixel, whitePixel},  //
        {12, 8, greenPixel, blackPixel},  // outer right
        {3, 3, blackPixel, whitePixel},   // between the arms
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bitmapPixel(biot.image, c.x, c.y), c.image) << c.x << "," << c.y;
        EXPECT_EQ(bitmapPixel(biot.mask, c.x, c.y), c.mask) << c.x << "," << c.y;
    }

    biot.segLength[0] = 4; // grown back: red again
    biot.renderImage(-1);
    EXPECT_EQ(bitmapPixel(biot.image, 8, 10), redPixel);

    biot.renderImage(colourNumber(yellow)); // a flash colours every live segment alike
    EXPECT_EQ(biot.drawnPen, colourNumber(yellow));
    for (const Case& c : cases) {
        const uint32_t expected = c.mask == blackPixel ? yellowPixel : blackPixel;
        EXPECT_EQ(bitmapPixel(biot.image, c.x, c.y), expected) << c.x << "," << c.y;
    }
}

// The mask takes the image's pixels when the image drew the same segments; when it did not, the
// mask is still exactly the live segments.
TEST(Display, aMaskShowsItsOwnSegmentsWhateverTheImageDrew) {
    WorldFixture f;
    Biot& biot = f.add();
    makePlus(biot);
    placeAt(biot, 50, 40);
    render(biot);
    EXPECT_EQ(bitmapPixel(biot.mask, 8, 3), blackPixel); // outer up
    biot.segLength[10] = 0;                              // outer up gone since the image
    biot.renderMask();
    EXPECT_EQ(bitmapPixel(biot.image, 8, 3), greenPixel);
    EXPECT_EQ(bitmapPixel(biot.mask, 8, 3), whitePixel);
    EXPECT_EQ(bitmapPixel(biot.mask, 8, 13), blackPixel); // outer down
    biot.segLength[10] = 4;
    biot.renderImage(colourNumber(yellow));
    biot.segFullLength[9] = 0; // drawn by a flash image, but no longer a grown segment
    biot.renderMask();
    EXPECT_EQ(bitmapPixel(biot.image, 4, 8), yellowPixel);
    EXPECT_EQ(bitmapPixel(biot.mask, 4, 8), whitePixel);
    EXPECT_EQ(bitmapPixel(biot.mask, 8, 3), blackPixel);
}

TEST(Display, erasingABiotClearsTheOverlapUntilTheOtherIsShownAgain) {
    WorldFixture f;
    Biot& a = f.add();
    makePlus(a);
    placeAt(a, 50, 40);
    render(a);
    Biot& b = f.add();
    makePlus(b);
    placeAt(b, 54, 40); // b's left arm lies over a's right arm
    render(b);

    a.show();
    b.show();
    EXPECT_EQ(f.screen(52, 40), redPixel);
    EXPECT_EQ(f.screen(54, 42), redPixel); // b's down arm
    b.erase();
    EXPECT_EQ(f.screen(52, 40), blackPixel); // a's pixel under b's mask
    EXPECT_EQ(f.screen(54, 42), blackPixel);
    EXPECT_EQ(f.screen(45, 40), greenPixel); // a's pixel beyond b's body
    EXPECT_EQ(f.screen(50, 42), redPixel);   // a's down arm
    a.show();
    EXPECT_EQ(f.screen(52, 40), redPixel);
}

TEST(Display, moveErasesAtTheDrawnPlaceAndShowsAtTheBox) {
    WorldFixture f;
    Biot& biot = f.add();
    makePlus(biot);
    placeAt(biot, 50, 40);
    render(biot);
    biot.show();
    EXPECT_EQ(f.screen(50, 42), redPixel);
    biot.moveBy(10, 5);
    biot.move();
    EXPECT_EQ(f.screen(50, 42), blackPixel);
    EXPECT_EQ(f.screen(60, 47), redPixel);
    EXPECT_EQ(f.screen(60, 50), greenPixel);
}

// The same drawing in both modes leaves the same screen, near the window's edges too: the
// composed transfers treat the columns and rows beyond the images as blank.
TEST(Display, flickerFreeDrawingLeavesTheSameScreen) {
    auto draw = [](WorldFixture& f) {
        Biot* biots[3];
        const int32_t origins[3][2] = {{10, 10}, {30, 20}, {3, 3}};
        for (int32_t i = 0; i < 3; ++i) {
            biots[i] = &f.add();
            makePlus(*biots[i]);
            placeAt(*biots[i], origins[i][0], origins[i][1]);
            render(*biots[i]);
            biots[i]->show();
        }
        biots[1]->moveBy(3, 2);
        biots[1]->move();
        biots[1]->drawnLeft = biots[1]->left;
        biots[1]->drawnTop = biots[1]->top;
        biots[0]->erase();
        biots[2]->moveBy(-2, 1);
        biots[2]->move();
        f.endFrame();
    };
    WorldFixture normal(64, 48);
    draw(normal);
    WorldFixture composed(64, 48);
    composed.world.flickerFree = 1;
    draw(composed);
    int32_t lit = 0;
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            ASSERT_EQ(composed.screen(x, y), normal.screen(x, y)) << x << "," << y;
            lit += normal.screen(x, y) != blackPixel ? 1 : 0;
        }
    }
    EXPECT_GT(lit, 40);
}

TEST(Display, compositionSurfaceGrowsWithinAFrameAndIsReleasedAtItsEnd) {
    WorldFixture f;
    f.world.flickerFree = 1;
    struct Case {
        int32_t w, h;
        int32_t composeWidth, composeHeight;
    };
    const Case cases[] = {{20, 10, 28, 18}, {40, 5, 48, 18}, {10, 30, 48, 38}};
    for (const Case& c : cases) {
        Biot& biot = f.add();
        biot.segShown = 0;
        biot.left = 5;
        biot.top = 5;
        biot.right = 5 + c.w;
        biot.bottom = 5 + c.h;
        biot.drawnLeft = 5;
        biot.drawnTop = 5;
        render(biot);
        biot.show();
        EXPECT_EQ(f.world.composeWidth, c.composeWidth);
        EXPECT_EQ(f.world.composeHeight, c.composeHeight);
        ASSERT_NE(f.world.composeBitmap, nullptr);
        EXPECT_GE(platform::gdi::bitmapWidth(f.world.composeBitmap), c.composeWidth);
        EXPECT_GE(platform::gdi::bitmapHeight(f.world.composeBitmap), c.composeHeight);
    }
    EXPECT_EQ(f.world.composeSurface(30, 30), f.world.composeDC); // fits: no growth
    f.endFrame();
    EXPECT_EQ(f.world.composeDC, nullptr);
    EXPECT_EQ(f.world.composeBitmap, nullptr);
    EXPECT_EQ(f.world.composeWidth, 0);
    EXPECT_EQ(f.world.composeHeight, 0);
}

TEST(Display, redrawShowsOnlyTheBiotsWhoseBoxesMeetTheRectangle) {
    WorldFixture f(200, 150);
    Biot& a = f.add();
    makePlus(a);
    placeAt(a, 50, 40); // box 42..58 x 32..48
    render(a);
    Biot& b = f.add();
    makePlus(b);
    placeAt(b, 150, 100);
    render(b);
    f.endFrame();

    auto redraw = [&](platform::gdi::PixelRect rect) {
        platform::window::Window::Paint paint = f.window.beginPaint();
        f.world.redraw(paint.dc, rect);
        f.window.endPaint(paint);
        EXPECT_EQ(f.world.windowDC, nullptr);
        EXPECT_EQ(f.world.memoryDC, nullptr);
        EXPECT_EQ(f.world.composeDC, nullptr);
    };
    auto litPixels = [&] {
        int32_t lit = 0;
        for (int32_t y = 0; y < 150; ++y) {
            for (int32_t x = 0; x < 200; ++x) {
                lit += f.screen(x, y) != blackPixel ? 1 : 0;
            }
        }
        return lit;
    };

    redraw({0, 0, 20, 20});
    EXPECT_EQ(litPixels(), 0);

    redraw({70, 60, 58, 48}); // given the wrong way round; meets a's box in one corner pixel
    EXPECT_EQ(f.screen(45, 40), greenPixel);
    EXPECT_EQ(f.screen(150, 104), blackPixel);
    EXPECT_EQ(litPixels(), 4 * 7 + 1); // seven pixels an arm and the shared centre
}

} // namespace

} // namespace quorvane
