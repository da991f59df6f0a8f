// PNG output through libpng's simplified interface, which reports errors as a result rather than
// by jumping out of our frames.

#include "platform/gdi/PngWriter.h"

#include "platform/gdi/GdiInternal.h"
#include "platform/system/FileOperations.h"

#include <memory>
#include <mutex>
#include <new>
#include <png.h>

namespace quorvane {

namespace platform::gdi {

namespace {

constexpr uint32_t pictureFileMode = 0644;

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

// The picture is made in memory and written through a temporary file, so a failed write (a full
// disk, a folder that cannot be written) leaves an older picture of that name as it was.
bool writeRgb(const std::string& path, const uint8_t* rgb, int32_t width, int32_t height,
              std::string* reason) {
    if (rgb == nullptr || width <= 0 || height <= 0) {
        if (reason != nullptr) {
            *reason = "there is no picture to write";
        }
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    int ok = png_image_write_to_memory(&image, nullptr, &size, 0, rgb, width * 3, nullptr);
    std::unique_ptr<char[]> bytes(ok != 0 ? new (std::nothrow) char[size] : nullptr);
    ok = bytes != nullptr &&
         png_image_write_to_memory(&image, bytes.get(), &size, 0, rgb, width * 3, nullptr) != 0;
    png_image_free(&image);
    if (!ok) {
        if (reason != nullptr) {
            *reason = "the picture could not be encoded";
        }
        return false;
    }
    return system::writeFileReplacing(path, std::string_view(bytes.get(), size), pictureFileMode,
                                      reason);
}

} // namespace

bool writePng(const std::string& path, const Framebuffer& framebuffer, std::string* reason) {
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
    return writeRgb(path, rgb.get(), width, height, reason);
}

bool writePng(const std::string& path, const DeviceContext& dc) {
    if (Framebuffer* frame = DeviceContextPool::framebufferOf(dc)) {
        return writePng(path, *frame, nullptr);
    }
    const Surface s = surfaceOf(DeviceContextPool::bitmapOf(dc));
    const std::unique_ptr<uint8_t[]> rgb = toRgb(s);
    return writeRgb(path, rgb.get(), s.width, s.height, nullptr);
}

} // namespace platform::gdi

} // namespace quorvane
