#include "GdiTestSupport.h"
#include "platform/gdi/PngWriter.h"

#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <vector>

namespace quorvane {

namespace {

// Reads a PNG back as 0x00RRGGBB pixels; empty when it cannot.
std::vector<uint32_t> readPng(const std::string& path, int32_t& width, int32_t& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return {};
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        return {};
    }
    width = int32_t(image.width);
    height = int32_t(image.height);
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        out.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    }
    return out;
}

TEST(GdiPng, WritesTheFramebufferAndBitmaps) {
    const std::string dir = testing::TempDir();
    gdi::Framebuffer frame(3, 2);
    {
        std::lock_guard lock(frame.mutex());
        frame.pixels()[0] = 0x123456;
        frame.pixels()[5] = 0xFFFFFF;
    }
    ASSERT_TRUE(gdi::writePng(dir + "quor_frame.png", frame));
    int32_t w = 0, h = 0;
    EXPECT_EQ(readPng(dir + "quor_frame.png", w, h),
              (std::vector<uint32_t>{0x123456, 0, 0, 0, 0, 0xFFFFFF}));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);

    Canvas mask(2, 2, Kind::Mono);
    mask.set({0xFFFFFF, 0, 0, 0xFFFFFF});
    ASSERT_TRUE(gdi::writePng(dir + "quor_mask.png", *mask.dc));
    EXPECT_EQ(readPng(dir + "quor_mask.png", w, h),
              (std::vector<uint32_t>{0xFFFFFF, 0, 0, 0xFFFFFF}));

    gdi::DeviceContext* window = gdi::acquireFramebufferDC(frame);
    EXPECT_TRUE(gdi::writePng(dir + "quor_window.png", *window));
    gdi::releaseFramebufferDC(window);
}

TEST(GdiPng, FailuresAreReported) {
    gdi::Framebuffer frame(4, 4);
    EXPECT_FALSE(gdi::writePng("/nonexistent-quorvane-dir/shot.png", frame));
    EXPECT_FALSE(gdi::writePng(testing::TempDir(), frame)) << "a directory is not a file";
    gdi::Framebuffer empty(0, 0);
    EXPECT_FALSE(gdi::writePng(testing::TempDir() + "quor_empty.png", empty));
}

} // namespace

} // namespace quorvane
