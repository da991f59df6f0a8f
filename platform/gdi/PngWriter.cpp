// PNG output through libpng's simplified interface, which reports errors as a result rather than
// by jumping out of our frames.

#include "platform/gdi/PngWriter.h"

#include "platform/gdi/GdiInternal.h"

#include <memory>
#include <mutex>
#include <new>
#include <png.h>

namespace platform::gdi {

namespace {

// Copies a surface into packed RGB; callers hold whatever lock guards it.
std::unique_ptr<uint8_t[]> toRgb(const Surface& s) {
    if (s.empty()) {
        return nullptr;
    }
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[size_t(s.width) * s.height * 3]);
    if (rgb == nullptr) {
        return nullptr;
    }
    uint8_t* out = rgb.get();
    for (int32_t y = 0; y < s.height; ++y) {
        const uint32_t* row = s.row(y);
        for (int32_t x = 0; x < s.width; ++x) {
            const uint32_t p =
                s.monochrome ? (((row[x >> 5] >> (x & 31)) & 1) != 0 ? whitePixel : blackPixel)
                             : row[x];
            *out++ = uint8_t(p >> 16);
            *out++ = uint8_t(p >> 8);
            *out++ = uint8_t(p);
        }
    }
    return rgb;
}

bool writeRgb(const std::string& path, const uint8_t* rgb, int32_t width, int32_t height) {
    if (rgb == nullptr || width <= 0 || height <= 0) {
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb, width * 3, nullptr);
    png_image_free(&image);
    return ok != 0;
}

} // namespace

bool writePng(const std::string& path, const Framebuffer& framebuffer) {
    std::unique_ptr<uint8_t[]> rgb;
    int32_t width = 0, height = 0;
    {
        std::lock_guard lock(framebuffer.mutex());
        // surfaceOf only reads through the view here.
        auto& frame = const_cast<Framebuffer&>(framebuffer);
        const Surface s = surfaceOf(frame);
        width = s.width;
        height = s.height;
        rgb = toRgb(s);
    }
    return writeRgb(path, rgb.get(), width, height);
}

bool writePng(const std::string& path, const DeviceContext& dc) {
    if (Framebuffer* frame = DeviceContextPool::framebufferOf(dc)) {
        return writePng(path, *frame);
    }
    const Surface s = surfaceOf(DeviceContextPool::bitmapOf(dc));
    const std::unique_ptr<uint8_t[]> rgb = toRgb(s);
    return writeRgb(path, rgb.get(), s.width, s.height);
}

} // namespace platform::gdi
