#include "GdiTestSupport.h"

#include <cassert>

namespace quorvane {

void Canvas::set(const std::vector<uint32_t>& values) {
    const int32_t w = dc->width();
    assert(int32_t(values.size()) == w * dc->height() && "one value per pixel");
    // Draw each pixel as a one-pixel line in a pen of its colour.
    for (size_t i = 0; i < values.size(); ++i) {
        const uint32_t v = values[i];
        gdi::Pen* pen = gdi::createPen({uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        gdi::Pen* old = dc->selectPen(pen);
        const int32_t x = int32_t(i) % w, y = int32_t(i) / w;
        dc->moveTo(x, y);
        dc->lineTo(x + 1, y);
        dc->selectPen(old);
        gdi::deletePen(pen);
    }
}

std::vector<uint32_t> Canvas::pixels() const {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < dc->height(); ++y) {
        for (int32_t x = 0; x < dc->width(); ++x) {
            out.push_back(dc->pixel(x, y));
        }
    }
    return out;
}

Points pixelsNot(const gdi::DeviceContext& dc, uint32_t background) {
    Points out;
    for (int32_t y = 0; y < dc.height(); ++y) {
        for (int32_t x = 0; x < dc.width(); ++x) {
            if (dc.pixel(x, y) != background) {
                out.emplace_back(x, y);
            }
        }
    }
    return out;
}

std::string describe(const Points& points) {
    std::string s;
    for (const auto& [x, y] : points) {
        s += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
    }
    return s;
}

} // namespace quorvane
