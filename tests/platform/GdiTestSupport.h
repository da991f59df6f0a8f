#pragma once
// A memory context with its own bitmap selected, and ways to read what was drawn.

#include "platform/gdi/Gdi.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

namespace gdi = platform::gdi;

enum class Kind { Colour, Mono };

struct Canvas {
    gdi::DeviceContext* dc = nullptr;
    gdi::Bitmap* bitmap = nullptr;
    gdi::Bitmap* original = nullptr;

    Canvas(int32_t width, int32_t height, Kind kind) {
        dc = gdi::createCompatibleDC(nullptr);
        bitmap = kind == Kind::Mono ? gdi::createMonochromeBitmap(width, height)
                                    : gdi::createCompatibleBitmap(dc, width, height);
        original = dc->selectBitmap(bitmap);
    }
    ~Canvas() {
        dc->selectBitmap(original);
        gdi::deleteBitmap(bitmap);
        gdi::deleteDC(dc);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void fill(gdi::StockBrush brush) { dc->fillRect({0, 0, dc->width(), dc->height()}, brush); }
    // Sets pixels row by row from a list (colour values; for monochrome, white is 1).
    void set(const std::vector<uint32_t>& pixels);
    [[nodiscard]] std::vector<uint32_t> pixels() const;
};

using Points = std::vector<std::pair<int32_t, int32_t>>;

// Every pixel of dc that differs from background, in row order.
Points pixelsNot(const gdi::DeviceContext& dc, uint32_t background);
// "(x,y) (x,y) ..." for readable failures.
std::string describe(const Points& points);

} // namespace quorvane
