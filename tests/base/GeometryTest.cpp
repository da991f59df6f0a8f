#include "base/Geometry.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace quorvane {

namespace {

LineSegment line(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    LineSegment s(ax, ay, bx, by);
    s.deriveLine();
    return s;
}

TEST(RectTest, NormalizeSwapsReversedBounds) {
    Rect r{10, 2, 3, 8};
    r.normalize();
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.right, 10);
    EXPECT_EQ(r.bottom, 8);
    EXPECT_EQ(r.top, 3);
}

TEST(RectTest, ContainsAndCentreDistance) {
    struct Case {
        Rect rect;
        int32_t x, y;
        int32_t distance; // -1: outside
    };
    const Case cases[] = {
        {{0, 10, 20, 0}, 5, 10, 0},
        {{0, 10, 20, 0}, 0, 0, 11}, // on the border: sqrt(25 + 100)
        {{0, 10, 20, 0}, 10, 20, 11},
        {{0, 10, 20, 0}, -1, 0, -1}, // one pixel outside
        {{0, 10, 20, 0}, 10, 21, -1},
        // Halving rounds toward minus infinity: the centre is (-7, -4), not (-6, -3).
        {{-11, -2, -2, -5}, -2, -2, 5},
        {{-11, -2, -2, -5}, -11, -5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(c.rect.contains(c.x, c.y), c.distance >= 0);
        EXPECT_EQ(c.rect.centreDistance(c.x, c.y), c.distance);
    }
}

TEST(LineSegmentTest, DeriveLine) {
    const LineSegment point = line(3, 5, 3, 5);
    EXPECT_EQ(point.vertical, 1);
    EXPECT_EQ(point.slope, 0.0f);
    EXPECT_EQ(point.intercept, 0.0f);

    const LineSegment rising = line(2, 3, 4, 7);
    EXPECT_EQ(rising.vertical, 0);
    EXPECT_EQ(rising.slope, 2.0f);
    EXPECT_EQ(rising.intercept, -1.0f);

    const LineSegment steep = line(0, 0, 10, -27);
    EXPECT_EQ(steep.slope, -2.7f);
    EXPECT_EQ(steep.intercept, 0.0f);
}

struct IntersectCase {
    const char* name;
    LineSegment a, b;
    bool meets;
    int32_t x, y; // checked only when they meet
};

TEST(LineSegmentTest, Intersect) {
    const IntersectCase cases[] = {
        {"vertical, different x", line(3, 0, 3, 10), line(4, 0, 4, 10), false, 0, 0},
        {"vertical, disjoint y", line(3, 0, 3, 4), line(3, 5, 3, 9), false, 0, 0},
        {"vertical, B's first end inside A", line(3, 0, 3, 10), line(3, 5, 3, 20), true, 3, 5},
        {"vertical, A's first end inside B", line(3, 0, 3, 10), line(3, -5, 3, 20), true, 3, 0},
        {"point on a vertical", line(3, 5, 3, 5), line(3, 0, 3, 10), true, 3, 5},
        {"point beside a vertical", line(3, 11, 3, 11), line(3, 0, 3, 10), false, 0, 0},
        {"A vertical, -2.7 rounds to -2", line(1, -10, 1, 10), line(0, 0, 10, -27), true, 1, -2},
        {"A vertical beyond B's x", line(11, -100, 11, 100), line(0, 0, 10, -27), false, 0, 0},
        {"B vertical", line(0, 0, 10, -27), line(1, -10, 1, 10), true, 1, -2},
        {"B vertical beyond A's y", line(0, 0, 10, 10), line(5, 6, 5, 10), false, 0, 0},
        {"crossing", line(0, 0, 10, 10), line(0, 10, 10, 0), true, 5, 5},
        {"touching at an end point", line(0, 0, 10, 0), line(10, 0, 20, 5), true, 10, 0},
        {"crossing one pixel beyond B's end", line(0, 0, 10, 10), line(0, 12, 5, 7), false, 0, 0},
        // The computed end point (-3, -3) rounds to (-2, -2), just outside A.
        {"negative end point rounds inward", line(-3, -3, -10, -10), line(-3, -3, -10, 4), false, 0,
         0},
        {"collinear overlap", line(0, 0, 10, 10), line(5, 5, 20, 20), true, 5, 5},
        {"collinear, disjoint", line(0, 0, 4, 4), line(5, 5, 9, 9), false, 0, 0},
        {"intercepts 0.5 apart are one line", line(0, 0, 2, 1), line(1, 1, 3, 2), true, 1, 1},
        {"intercepts 0.6 apart are parallel", line(0, 0, 5, 1), line(2, 1, 7, 2), false, 0, 0},
        {"parallel horizontals", line(0, 0, 10, 0), line(0, 1, 10, 1), false, 0, 0},
        // The lines cross some 10^13 pixels away: outside every segment, never a wrapped value.
        {"nearly parallel", line(0, 0, 100000, 1), line(0, 1000, 100001, 1001), false, 0, 0},
    };
    for (const IntersectCase& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t x = 12345;
        int32_t y = 12345;
        EXPECT_EQ(c.a.intersect(c.b, x, y), c.meets);
        if (c.meets) {
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
        }
    }
}

} // namespace

} // namespace quorvane
