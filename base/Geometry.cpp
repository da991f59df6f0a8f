// Crossing points are computed in double precision from the stored 32-bit slope and intercept
// and rounded by adding 0.5 and truncating toward zero, so -2.7 is reported as -2. Every range
// test is inclusive: segments that only touch at an end point meet.

#include "base/Geometry.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace quorvane {

namespace {

// v + 0.5 truncated toward zero. A value beyond the 32-bit range (nearly parallel lines) gives
// the x86 "integer indefinite" INT32_MIN, as a hardware conversion would; it lies outside every
// segment on the screen.
int32_t roundToPixel(double v) {
    const double shifted = v + 0.5;
    if (!(shifted > -2147483649.0 && shifted < 2147483648.0)) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(shifted);
}

bool inRange(int32_t v, int32_t a, int32_t b) {
    return a <= b ? (a <= v && v <= b) : (b <= v && v <= a);
}

bool inXRange(int32_t v, const LineSegment& s) {
    return inRange(v, s.x1, s.x2);
}

bool inYRange(int32_t v, const LineSegment& s) {
    return inRange(v, s.y1, s.y2);
}

// The first end-point y of b inside a's y-range, else the first of a inside b's.
bool overlapY(const LineSegment& a, const LineSegment& b, int32_t& y) {
    for (const int32_t candidate : {b.y1, b.y2}) {
        if (inYRange(candidate, a)) {
            y = candidate;
            return true;
        }
    }
    for (const int32_t candidate : {a.y1, a.y2}) {
        if (inYRange(candidate, b)) {
            y = candidate;
            return true;
        }
    }
    return false;
}

bool overlapX(const LineSegment& a, const LineSegment& b, int32_t& x) {
    for (const int32_t candidate : {b.x1, b.x2}) {
        if (inXRange(candidate, a)) {
            x = candidate;
            return true;
        }
    }
    for (const int32_t candidate : {a.x1, a.x2}) {
        if (inXRange(candidate, b)) {
            x = candidate;
            return true;
        }
    }
    return false;
}

// Intercepts this close belong to one line.
constexpr double collinearIntercepts = 0.5; // pixels

} // namespace

void Rect::normalize() {
    if (bottom < top) {
        std::swap(bottom, top);
    }
    if (right < left) {
        std::swap(left, right);
    }
}

bool Rect::contains(int32_t x, int32_t y) const {
    return left <= x && x <= right && top <= y && y <= bottom;
}

int32_t Rect::centreDistance(int32_t x, int32_t y) const {
    if (!contains(x, y)) {
        return -1;
    }
    // 64-bit sums so that no rectangle overflows; the arithmetic shift halves toward minus
    // infinity.
    const int64_t cx = (static_cast<int64_t>(left) + right) >> 1;
    const int64_t cy = (static_cast<int64_t>(bottom) + top) >> 1;
    const int64_t dx = x - cx;
    const int64_t dy = y - cy;
    const double distance = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    if (distance >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(distance);
}

void LineSegment::deriveLine() {
    if (x1 == x2) {
        vertical = 1;
        slope = 0;
        intercept = 0;
        return;
    }
    vertical = 0;
    const int64_t dx = static_cast<int64_t>(x1) - x2;
    const int64_t dy = static_cast<int64_t>(y1) - y2;
    const int64_t cross = static_cast<int64_t>(x1) * y2 - static_cast<int64_t>(x2) * y1;
    slope = static_cast<float>(static_cast<double>(dy) / static_cast<double>(dx));
    intercept = static_cast<float>(static_cast<double>(cross) / static_cast<double>(dx));
}

bool LineSegment::intersect(const LineSegment& other, int32_t& x, int32_t& y) const {
    const LineSegment& a = *this;
    const LineSegment& b = other;

    if (a.vertical && b.vertical) {
        if (a.x1 != b.x1) {
            return false;
        }
        x = a.x1;
        return overlapY(a, b, y);
    }
    if (a.vertical) {
        y = roundToPixel(static_cast<double>(b.slope) * a.x1 + static_cast<double>(b.intercept));
        x = a.x1;
        return inYRange(y, a) && inXRange(x, b);
    }
    if (b.vertical) {
        y = roundToPixel(static_cast<double>(a.slope) * b.x1 + static_cast<double>(a.intercept));
        x = b.x1;
        return inYRange(y, b) && inXRange(x, a);
    }

    const double as = a.slope;
    const double bs = b.slope;
    const double ai = a.intercept;
    const double bi = b.intercept;
    if (a.slope != b.slope) {
        const double denominator = as - bs;
        x = roundToPixel((bi - ai) / denominator);
        y = roundToPixel((bi * as - ai * bs) / denominator);
        return inXRange(x, a) && inXRange(x, b) && inYRange(y, a) && inYRange(y, b);
    }
    if (std::fabs(ai - bi) > collinearIntercepts) {
        return false;
    }
    // One line: each coordinate is taken from an end point inside the other segment's range.
    return overlapY(a, b, y) && overlapX(a, b, x);
}

} // namespace quorvane
