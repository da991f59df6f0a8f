#include "base/Trigonometry.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <ios>
#include <limits>
#include <random>

namespace quorvane {

namespace {

using trigonometry::arcTangent2;
using trigonometry::sineCosine;

// Arguments where the C library this was written on (glibc 2.36) is one unit in the last place
// off; the expected values are the correctly rounded ones, worked out with 60 decimal digits.
// Two of them are whole degrees, as the turn table of the bodies takes them.
TEST(Trigonometry, SineAndCosineAreCorrectlyRoundedWhereALibraryIsNot) {
    struct Case {
        double x;
        double sine;
        double cosine;
    };
    const Case cases[] = {
        {-0x1.33862054e7a2cp+4, -0x1.72f3df5529c4fp-2, 0x1.dd3949b74efb6p-1},
        {0x1.11cbccce32ca2p+4, -0x1.f8eb4e8f9054ap-1, -0x1.536d1bc8b6debp-3},
        {0x1.ae3cebba5de7p+2, 0x1.b37f648df02f3p-2, 0x1.cf639bc608ae7p-1},
        {0x1.5d34ccadcb002p+4, 0x1.51eb8c4fdf1c7p-3, -0x1.f8fb781eb4eafp-1},
        {-0x1.6ef02234b02cp+4, 0x1.9e3779b97f4acp-1, -0x1.2cf2304755a57p-1},
        {-0x1.07e4cef4cbd97p+4, 0x1.6a09e667f3bb7p-1, -0x1.6a09e667f3be2p-1},
    };
    for (const Case& c : cases) {
        const trigonometry::SineCosine got = sineCosine(c.x);
        EXPECT_EQ(got.sine, c.sine) << std::hexfloat << c.x << ": " << got.sine;
        EXPECT_EQ(got.cosine, c.cosine) << std::hexfloat << c.x << ": " << got.cosine;
    }
}

// Near a multiple of pi/2 the reduction cancels nearly all of x; what is left must still be
// exact enough to round correctly.
TEST(Trigonometry, MultiplesOfHalfPiAreReducedExactly) {
    const double halfPi = 0x1.921fb54442d18p+0;
    EXPECT_EQ(sineCosine(halfPi).cosine, 0x1.1a62633145c07p-54);
    EXPECT_EQ(sineCosine(2 * halfPi).sine, 0x1.1a62633145c07p-53);
    EXPECT_EQ(sineCosine(2 * halfPi).cosine, -1.0);
    EXPECT_EQ(sineCosine(-halfPi).sine, -1.0);
    EXPECT_EQ(trigonometry::cosine(0), 1.0);
    EXPECT_TRUE(std::signbit(trigonometry::sine(-0.0)));
}

TEST(Trigonometry, ArcTangentIsCorrectlyRoundedInEveryQuadrant) {
    struct Case {
        double y;
        double x;
        double angle;
    };
    const double pi = 0x1.921fb54442d18p+1;
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        // Where glibc 2.36 is one unit off.
        {0x1.3cd01602187ap+2, 0x1.5e7150c373068p+2, 0x1.78573d46bf783p-1},
        {0x1.c7d2a1b19a3dp+1, 0x1.68d150000a622p+4, 0x1.40c1e72b75f89p-3},
        {-0x1.2f51102bb4a78p+2, 0x1.8c126fcb6c8f2p+4, -0x1.83685ee2490ebp-3},
        {-0x1.900b58d9fd474p+4, -0x1.202c3abb4d794p+3, -0x1.eaa04086ffef3p+0},
        // The axes, the diagonals and the signs of zeros and infinities, as atan2 has them.
        {1, 0, pi / 2},
        {-1, 0, -pi / 2},
        {0, -1, pi},
        {-0.0, -1, -pi},
        {0, 1, 0},
        {0.0, -0.0, pi},
        {1, 1, 0x1.921fb54442d18p-1},
        {-1, -1, -0x1.2d97c7f3321d2p+1},
        {inf, inf, 0x1.921fb54442d18p-1},
        {1, -inf, pi},
        {-inf, 5, -pi / 2},
        // Extreme ratios and magnitudes.
        {0x1p-1000, 1, 0x1p-1000},
        {0x1p1000, 0x1p1000, 0x1.921fb54442d18p-1},
    };
    for (const Case& c : cases) {
        const double got = arcTangent2(c.y, c.x);
        EXPECT_EQ(got, c.angle) << std::hexfloat << "(" << c.y << ", " << c.x << "): " << got;
        EXPECT_EQ(std::signbit(got), std::signbit(c.angle));
    }
    EXPECT_TRUE(std::isnan(arcTangent2(std::nan(""), 1)));
}

TEST(Trigonometry, ArgumentsOutsideTheRangeGiveNotANumber) {
    EXPECT_TRUE(std::isnan(trigonometry::sine(0x1p31)));
    EXPECT_TRUE(std::isnan(trigonometry::cosine(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(trigonometry::sine(std::nan(""))));
}

// The Windows build's C library (mingw-w64's) takes sine and cosine from the x87 instructions,
// which reduce the argument with a 66-bit pi: near a multiple of pi its own value is off by up
// to |x| * 2^-66, many units in the last place of a small result. That much of the difference
// is the library's.
#ifdef _WIN32
constexpr double libraryReductionError = 0x1p-66; // times |x|
#else
constexpr double libraryReductionError = 0;
#endif

// Over the arguments a body's angles take, never more than a unit in the last place from the C
// library: a fault in a series term or a quadrant would show as far more.
TEST(Trigonometry, WithinAUnitOfTheLibraryEverywhereABodyTurns) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> angle(-40, 40);
    std::uniform_real_distribution<double> extent(-130, 130);
    const auto ulps = [](double a, double b, double slack = 0) {
        return std::fmax(std::fabs(a - b) - slack, 0) / std::fabs(std::nextafter(b, 2 * b + 1) - b);
    };
    for (int32_t i = 0; i < 20000; ++i) {
        const double x = angle(random);
        const trigonometry::SineCosine got = sineCosine(x);
        const double slack = libraryReductionError * std::fabs(x);
        ASSERT_LE(ulps(got.sine, std::sin(x), slack), 1.0) << std::hexfloat << x;
        ASSERT_LE(ulps(got.cosine, std::cos(x), slack), 1.0) << std::hexfloat << x;
        const double y = extent(random);
        const double w = extent(random);
        ASSERT_LE(ulps(arcTangent2(y, w), std::atan2(y, w)), 1.0) << std::hexfloat << y << w;
    }
}

} // namespace

} // namespace quorvane
