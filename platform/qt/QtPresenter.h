#pragma once
// Presenting the framebuffer in a Qt widget: what changed is copied into the widget's image
// (platform/window/FramePresenter.h) and the widget is asked, once, to repaint the region it
// covers. The widget's paint then draws from the image alone, without the framebuffer's lock.

#include "platform/gdi/Gdi.h"

class QImage;
class QWidget;

namespace platform::qt {

// Copies the changes (everything with whole) into image, remade at the framebuffer's size when
// that changed, and schedules the repaint of what was copied.
void presentFrame(gdi::Framebuffer& framebuffer, QImage& image, bool whole, QWidget& widget);

} // namespace platform::qt
