// Presenting a framebuffer: only what changed is copied, opaque; a resized framebuffer asks for
// a new target; changes over half the picture go out as the whole picture.
#include "platform/window/FramePresenter.h"

#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace quorvane {

namespace {

namespace gdi = platform::gdi;
using namespace platform::window;

struct Target {
    std::vector<uint32_t> pixels;
    PresentTarget target;
    Target(int32_t width, int32_t height) : pixels(size_t(width) * height, 0x12345678u) {
        target = {pixels.data(), width, height, width};
    }
    [[nodiscard]] uint32_t at(int32_t x, int32_t y) const {
        return pixels[size_t(y) * target.width + x];
    }
};

void paint(gdi::Framebuffer& frame, const gdi::PixelRect& rect, uint32_t colour) {
    std::lock_guard lock(frame.mutex());
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        for (int32_t x = rect.left; x < rect.right; ++x) {
            frame.pixels()[y * frame.width() + x] = colour;
        }
    }
    frame.markDirty(rect);
}

TEST(FramePresenter, CopiesOnlyTheChangedRectanglesAndMakesThemOpaque) {
    gdi::Framebuffer frame(100, 80);
    Target image(100, 80);
    gdi::PixelRect rects[gdi::Framebuffer::maxDirty];
    ASSERT_EQ(presentChanges(frame, image.target, true, rects, gdi::Framebuffer::maxDirty), 1);
    EXPECT_EQ(image.at(99, 79), opaqueAlpha) << "the first present copies everything";

    paint(frame, {10, 10, 20, 15}, 0x00FF0000u);
    paint(frame, {50, 40, 52, 42}, 0x0000FF00u);
    const int32_t count =
        presentChanges(frame, image.target, false, rects, gdi::Framebuffer::maxDirty);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(image.at(10, 10), 0xFFFF0000u);
    EXPECT_EQ(image.at(51, 41), 0xFF00FF00u);
    EXPECT_EQ(image.at(20, 10), opaqueAlpha);

    // Pixels that changed without being marked stay as last presented.
    {
        std::lock_guard lock(frame.mutex());
        frame.pixels()[0] = 0x00FFFFFFu;
    }
    EXPECT_EQ(presentChanges(frame, image.target, false, rects, gdi::Framebuffer::maxDirty), 0);
    EXPECT_EQ(image.at(0, 0), opaqueAlpha);
}

TEST(FramePresenter, AResizedFramebufferAsksForANewTarget) {
    gdi::Framebuffer frame(100, 80);
    Target image(100, 80);
    gdi::PixelRect rects[4];
    frame.resize(120, 90);
    EXPECT_EQ(presentChanges(frame, image.target, false, rects, 4), -1);
    EXPECT_EQ(frameSize(frame).width, 120);
    Target bigger(120, 90);
    EXPECT_EQ(presentChanges(frame, bigger.target, true, rects, 4), 1);
    EXPECT_EQ(rects[0].right, 120);
    EXPECT_EQ(rects[0].bottom, 90);
}

TEST(FramePresenter, ChangesOverHalfThePictureGoOutWhole) {
    gdi::Framebuffer frame(100, 100);
    Target image(100, 100);
    gdi::PixelRect rects[gdi::Framebuffer::maxDirty];
    (void)presentChanges(frame, image.target, true, rects, gdi::Framebuffer::maxDirty);
    paint(frame, {0, 0, 100, 30}, 0x00000001u);
    paint(frame, {0, 60, 100, 85}, 0x00000002u);
    ASSERT_EQ(presentChanges(frame, image.target, false, rects, gdi::Framebuffer::maxDirty), 1);
    EXPECT_EQ(rects[0].right, 100);
    EXPECT_EQ(rects[0].bottom, 100);
    EXPECT_EQ(image.at(5, 70), 0xFF000002u);
}

} // namespace

} // namespace quorvane
