#pragma once
// Presenting the framebuffer in a Qt widget: what changed is copied into the widget's image
// (platform/window/FramePresenter.h) and the widget is asked, once, to repaint the region it
// covers. The widget's paint then draws from the image alone, without the framebuffer's lock.

#include "platform/gdi/Gdi.h"

#include <functional>

class QImage;
class QWidget;

namespace quorvane {

namespace platform::qt {

// Told each device-pixel rectangle of the image that a present changed (the root window draws
// them itself).
using PresentListener = std::function<void(const gdi::PixelRect&)>;

// Copies the changes (everything with whole) into image, remade at the framebuffer's size when
// that changed, schedules the repaint of what was copied and tells the listener, if any.
void presentFrame(gdi::Framebuffer& framebuffer, QImage& image, bool whole, QWidget& widget,
                  const PresentListener& listener = {});

} // namespace platform::qt

} // namespace quorvane
