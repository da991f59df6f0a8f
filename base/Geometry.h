#pragma once
// Rect and LineSegment: the two value types in screen coordinates (x right, y down) on which
// every spatial test rests. Rect keeps the field order left, right, bottom, top; bounds are
// inclusive.

#include <cstdint>

namespace quorvane {

struct Rect {
    int32_t left = 0;
    int32_t right = 0;
    int32_t bottom = 0; // the larger y
    int32_t top = 0;    // the smaller y

    // Swaps bottom and top if bottom < top, then left and right if right < left.
    void normalize();
    [[nodiscard]] bool contains(int32_t x, int32_t y) const;
    // -1 when the point is outside; otherwise the distance from the centre, truncated.
    [[nodiscard]] int32_t centreDistance(int32_t x, int32_t y) const;
};

struct LineSegment {
    int32_t x1 = 0;
    int32_t x2 = 0;
    int32_t y1 = 0;
    int32_t y2 = 0;
    float slope = 0;      // 0 when vertical
    float intercept = 0;  // y at x = 0; 0 when vertical
    int32_t vertical = 0; // 1 when x1 == x2

    LineSegment() = default;
    LineSegment(int32_t ax, int32_t ay, int32_t bx, int32_t by) : x1(ax), x2(bx), y1(ay), y2(by) {}

    // Recomputes slope, intercept and vertical from the end points.
    void deriveLine();
    // True when the two segments have a common point, written to (x, y). x and y may be
    // written even when the result is false.
    [[nodiscard]] bool intersect(const LineSegment& other, int32_t& x, int32_t& y) const;
};

} // namespace quorvane
