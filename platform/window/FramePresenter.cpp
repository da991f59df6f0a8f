#include "platform/window/FramePresenter.h"

#include <mutex>

namespace platform::window {
namespace {

void copyRect(const gdi::Framebuffer& source, const PresentTarget& target,
              const gdi::PixelRect& rect) {
    const int32_t width = rect.right - rect.left;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        const uint32_t* from = source.pixels() + int64_t(y) * source.width() + rect.left;
        uint32_t* to = target.pixels + int64_t(y) * target.stride + rect.left;
        for (int32_t x = 0; x < width; ++x) {
            to[x] = from[x] | opaqueAlpha;
        }
    }
}

} // namespace

FrameSize frameSize(gdi::Framebuffer& framebuffer) {
    std::lock_guard lock(framebuffer.mutex());
    return {framebuffer.width(), framebuffer.height()};
}

int32_t presentChanges(gdi::Framebuffer& framebuffer, const PresentTarget& target, bool whole,
                       gdi::PixelRect* rects, int32_t capacity) {
    if (rects == nullptr || capacity < 1) {
        return 0;
    }
    std::lock_guard lock(framebuffer.mutex());
    if (target.width != framebuffer.width() || target.height != framebuffer.height() ||
        (target.pixels == nullptr && target.width * target.height != 0)) {
        return -1;
    }
    int32_t count = 0;
    if (whole) {
        gdi::PixelRect ignored[1];
        (void)framebuffer.takeDirty(ignored, 1); // everything goes out now
        rects[0] = {0, 0, framebuffer.width(), framebuffer.height()};
        count = rects[0].empty() ? 0 : 1;
    } else {
        count = framebuffer.takeDirty(rects, capacity);
        // Many biots leave a list of large, overlapping rectangles (the framebuffer merges what
        // does not fit); copying them would pass over the same pixels more than once, so past
        // half the picture one pass over the whole of it is cheaper.
        int64_t area = 0;
        for (int32_t i = 0; i < count; ++i) {
            area += int64_t(rects[i].right - rects[i].left) * (rects[i].bottom - rects[i].top);
        }
        if (count > 1 && 2 * area >= int64_t(framebuffer.width()) * framebuffer.height()) {
            rects[0] = {0, 0, framebuffer.width(), framebuffer.height()};
            count = 1;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        copyRect(framebuffer, target, rects[i]);
    }
    return count;
}

} // namespace platform::window
