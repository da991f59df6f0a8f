#include "platform/qt/QtPresenter.h"

#include "platform/window/FramePresenter.h"

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <cmath>
#include <vector>

namespace quorvane {

namespace platform::qt {
namespace {

// Enough for the changed tiles of a crowded world to go out as themselves rather than joined.
constexpr int32_t rectCapacity = 4096;

QRect logicalRect(const gdi::PixelRect& r, double ratio) {
    const int left = static_cast<int>(std::floor(r.left / ratio));
    const int top = static_cast<int>(std::floor(r.top / ratio));
    const int right = static_cast<int>(std::ceil(r.right / ratio));
    const int bottom = static_cast<int>(std::ceil(r.bottom / ratio));
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

void presentFrame(gdi::Framebuffer& framebuffer, QImage& image, bool whole, QWidget& widget,
                  const PresentListener& listener) {
    // Made once on the user-interface thread and reused by every present.
    thread_local std::vector<gdi::PixelRect> rects(rectCapacity);
    thread_local std::vector<QRect> shown(rectCapacity);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const window::PresentTarget target{reinterpret_cast<uint32_t*>(image.bits()), image.width(),
                                           image.height(), int32_t(image.bytesPerLine() / 4)};
        const int32_t count =
            window::presentChanges(framebuffer, target, whole, rects.data(), rectCapacity);
        if (count < 0) {
            const window::FrameSize size = window::frameSize(framebuffer);
            image = QImage(size.width, size.height, QImage::Format_RGB32);
            whole = true;
            continue;
        }
        if (whole) {
            widget.update();
        } else if (count > 0) {
            const double ratio = widget.devicePixelRatioF();
            QRegion region;
            if (ratio == 1.0 && count < rectCapacity) {
                // The rectangles come banded (FramePresenter.h), as setRects wants them.
                for (int32_t i = 0; i < count; ++i) {
                    shown[size_t(i)] = logicalRect(rects[size_t(i)], ratio);
                }
                region.setRects(shown.data(), count);
            } else {
                // Scaled or joined, they may overlap: the region is built up one by one.
                for (int32_t i = 0; i < count; ++i) {
                    region += logicalRect(rects[size_t(i)], ratio);
                }
            }
            widget.update(region);
        }
        if (listener) {
            if (whole) {
                listener({0, 0, image.width(), image.height()});
            } else {
                for (int32_t i = 0; i < count; ++i) {
                    listener(rects[size_t(i)]);
                }
            }
        }
        return;
    }
}

} // namespace platform::qt

} // namespace quorvane
