#include "platform/qt/QtRootWindow.h"

#include "platform/gdi/Gdi.h"
#include "platform/qt/QtSaverWindow.h"
#include "platform/qt/XcbReply.h"

#include <QCoreApplication>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quorvane {

namespace platform::qt {

namespace {

constexpr int rootPollMs = 500; // how often the root's size is looked at
constexpr size_t requestHeader = 24;

} // namespace

QtRootWindow::QtRootWindow(xcb_connection_t* connection, QtSaverWindow& window)
    : connection_(connection), window_(window) {}

QtRootWindow::~QtRootWindow() {
    if (root_ == 0) {
        return;
    }
    sizeWatch_.stop();
    QCoreApplication::instance()->removeNativeEventFilter(this);
    window_.setPresentListener(nullptr);
    const uint32_t mask[] = {eventMask_};
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, mask);
    xcb_free_gc(connection_, gc_);
    xcb_clear_area(connection_, 1, root_, 0, 0, 0, 0); // the desktop's own background again
    xcb_flush(connection_);
}

bool QtRootWindow::start() {
    if (connection_ == nullptr) {
        error_ = "drawing into the root window needs the X11 (xcb) platform";
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (screens.rem == 0) {
        error_ = "the X display has no screen";
        return false;
    }
    // Qt's primary screen lives on the default X screen; its root is the one a hack draws on.
    const char* display = std::getenv("DISPLAY");
    const char* dot = display != nullptr ? std::strrchr(display, '.') : nullptr;
    const char* colon = display != nullptr ? std::strrchr(display, ':') : nullptr;
    int number = dot != nullptr && dot > colon ? std::atoi(dot + 1) : 0;
    for (; number > 0 && screens.rem > 1; --number) {
        xcb_screen_next(&screens);
    }
    const xcb_screen_t* screen = screens.data;
    root_ = screen->root;
    depth_ = screen->root_depth;
    width_ = screen->width_in_pixels;
    height_ = screen->height_in_pixels;
    if (depth_ != 24 && depth_ != 32) {
        error_ = "the root window's colour depth is not 24 or 32 bits";
        root_ = 0;
        return false;
    }

    const XcbReply<xcb_get_window_attributes_reply_t> attributes{xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, root_), nullptr)};
    eventMask_ = attributes.reply != nullptr ? attributes.reply->your_event_mask : 0;
    const uint32_t mask[] = {eventMask_ | XCB_EVENT_MASK_EXPOSURE};
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, mask);
    gc_ = xcb_generate_id(connection_);
    const uint32_t noExposures[] = {0};
    xcb_create_gc(connection_, gc_, root_, XCB_GC_GRAPHICS_EXPOSURES, noExposures);

    const size_t requestBytes = size_t(xcb_get_maximum_request_length(connection_)) * 4;
    maxPixels_ = std::min<size_t>((requestBytes - requestHeader) / 4, size_t(1) << 20);
    rows_.resize(maxPixels_);

    QCoreApplication::instance()->installNativeEventFilter(this);
    window_.followSize(width_, height_);
    window_.setPresentListener([this](const gdi::PixelRect& rect) { put(rect); });
    QObject::connect(&sizeWatch_, &QTimer::timeout, [this] { followRoot(); });
    sizeWatch_.start(rootPollMs);
    xcb_flush(connection_);
    return true;
}

void QtRootWindow::put(const gdi::PixelRect& rect) {
    const QImage& image = window_.image();
    const int32_t left = std::max(rect.left, 0);
    const int32_t top = std::max(rect.top, 0);
    const int32_t right = std::min({rect.right, int32_t(image.width()), width_});
    const int32_t bottom = std::min({rect.bottom, int32_t(image.height()), height_});
    if (right <= left || bottom <= top) {
        return;
    }
    const auto width = size_t(right - left);
    const int32_t band = int32_t(std::max<size_t>(1, maxPixels_ / width));
    for (int32_t y = top; y < bottom; y += band) {
        const int32_t rows = std::min(band, bottom - y);
        for (int32_t row = 0; row < rows; ++row) {
            const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y + row));
            std::copy_n(line + left, width, rows_.data() + size_t(row) * width);
        }
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, gc_, uint16_t(width),
                      uint16_t(rows), int16_t(left), int16_t(y), 0, depth_,
                      uint32_t(width * size_t(rows) * 4),
                      reinterpret_cast<const uint8_t*>(rows_.data()));
    }
    xcb_flush(connection_);
}

void QtRootWindow::followRoot() {
    const XcbReply<xcb_get_geometry_reply_t> geometry{
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr)};
    if (geometry.reply == nullptr) {
        return;
    }
    if (geometry.reply->width != width_ || geometry.reply->height != height_) {
        width_ = geometry.reply->width;
        height_ = geometry.reply->height;
        window_.followSize(width_, height_);
    }
}

bool QtRootWindow::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) == XCB_EXPOSE) {
        const auto* expose = reinterpret_cast<const xcb_expose_event_t*>(event);
        if (expose->window == root_) {
            put({expose->x, expose->y, expose->x + expose->width, expose->y + expose->height});
            return true;
        }
    }
    return false;
}

} // namespace platform::qt

} // namespace quorvane
