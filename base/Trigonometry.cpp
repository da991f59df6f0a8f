// Double-double arithmetic: a value is an unevaluated sum hi + lo of two doubles with
// |lo| <= ulp(hi) / 2, about 106 significant bits. The error-free transformations below (Knuth's
// two-sum, Dekker's product with Veltkamp's split) are exact in IEEE-754 double arithmetic as long
// as no operation is fused or kept in a wider register, which the build guarantees
// (-ffp-contract=off, SSE2 or AArch64 doubles).
//
// sin and cos: x is reduced to r = x - k pi/2 with |r| <= pi/4 (and a hair), exactly where it
// matters: pi/2 is split into three 27-bit pieces and a fourth of 53 bits, so k * piece is exact
// for k below 2^26 and x - k * first piece is exact by Sterbenz's lemma; what is left is summed in
// double-double, with an error of some 2^-106 of r however close x lies to a multiple of pi/2.
// Then the Taylor series of sin and cos in r^2 to the term 1/31! (the first one dropped is below
// 2^-112 of the sum), by Horner's rule in double-double.
//
// atan2: the ratio t of the smaller to the larger magnitude, in [0, 1] and in double-double;
// atan t from a rough start g = t / (1 + 0.28125 t^2), within 0.005, and the exact identity
// atan t = g + atan((t cos g - sin g) / (cos g + t sin g)): twice in doubles (the error goes
// from e to about e^3 / 3: 5e-3, 4e-8, below a double's rounding), then once in double-double,
// where atan of the remaining d, below 1e-15, is d itself to far below 2^-106. The quadrant
// follows from the signs.

#include "base/Trigonometry.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvane {

// The error-free transformations need every double operation rounded to a double, not kept in
// a wider register (as the x87 unit of a 32-bit x86 build would).
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must round to double");

namespace trigonometry {
namespace {

struct Double2 {
    double hi = 0;
    double lo = 0;
};

Double2 twoSum(double a, double b) {
    const double s = a + b;
    const double v = s - a;
    return {s, (a - (s - v)) + (b - v)};
}

// For |a| >= |b|.
Double2 fastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

Double2 split(double a) {
    constexpr double factor = 134217729.0; // 2^27 + 1
    const double t = factor * a;
    const double hi = t - (t - a);
    return {hi, a - hi};
}

Double2 twoProduct(double a, double b) {
    const double p = a * b;
    const Double2 x = split(a);
    const Double2 y = split(b);
    return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

Double2 operator-(Double2 a) {
    return {-a.hi, -a.lo};
}

Double2 operator+(Double2 a, Double2 b) {
    Double2 s = twoSum(a.hi, b.hi);
    const Double2 t = twoSum(a.lo, b.lo);
    s.lo += t.hi;
    s = fastTwoSum(s.hi, s.lo);
    s.lo += t.lo;
    return fastTwoSum(s.hi, s.lo);
}

Double2 operator+(Double2 a, double b) {
    Double2 s = twoSum(a.hi, b);
    s.lo += a.lo;
    return fastTwoSum(s.hi, s.lo);
}

Double2 operator*(Double2 a, Double2 b) {
    Double2 p = twoProduct(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return fastTwoSum(p.hi, p.lo);
}

Double2 operator*(Double2 a, double b) {
    Double2 p = twoProduct(a.hi, b);
    p.lo += a.lo * b;
    return fastTwoSum(p.hi, p.lo);
}

Double2 operator/(Double2 a, Double2 b) {
    const double q1 = a.hi / b.hi;
    Double2 r = a + -(b * q1);
    const double q2 = r.hi / b.hi;
    r = r + -(b * q2);
    const double q3 = r.hi / b.hi;
    return fastTwoSum(q1, q2) + q3;
}

// The nearest double of hi + lo.
double rounded(Double2 a) {
    return a.hi + a.lo;
}

// pi/2 in four pieces, the first three of 27 significant bits.
constexpr double halfPiPiece1 = 0x1.921fb54p+0;
constexpr double halfPiPiece2 = 0x1.10b461p-30;
constexpr double halfPiPiece3 = 0x1.a626330p-58;
constexpr double halfPiPiece4 = 0x1.45c06e0e68948p-86;
constexpr double twoOverPi = 0x1.45f306dc9c883p-1;
constexpr Double2 pi = {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};
constexpr Double2 halfPi = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
// Beyond this no quadrant count k is exact in the reduction's products.
constexpr double largestArgument = 0x1p30;

// (-1)^j / (2j + 1)! and (-1)^j / (2j)!, j = 0..15, each the double-double nearest it.
constexpr Double2 sineTerms[] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {-0x1.5555555555555p-3, -0x1.5555555555555p-57},
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73},
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
    {-0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80},
    {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
    {-0x1.ae7f3e733b81fp-41, -0x1.1d8656b0ee8cbp-97},
    {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},
    {-0x1.2f49b46814157p-57, -0x1.2650f61dbdcb4p-112},
    {0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},
    {-0x1.761b41316381ap-75, 0x1.3423c7d91404fp-130},
    {0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},
    {-0x1.d1ab1c2dccea3p-94, -0x1.054d0c78aea14p-149},
    {0x1.259f98b4358adp-103, 0x1.eaf8c39dd9bc5p-157},
    {-0x1.434d2e783f5bcp-113, -0x1.0b87b91be9affp-167},
};
constexpr Double2 cosineTerms[] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {-0x1.0000000000000p-1, 0x0.0p+0},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {-0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
    {-0x1.93974a8c07c9dp-37, -0x1.05d6f8a2efd1fp-92},
    {0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101},
    {-0x1.6827863b97d97p-53, -0x1.eec01221a8b0bp-107},
    {0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120},
    {-0x1.0ce396db7f853p-70, 0x1.aebcdbd20331cp-124},
    {0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135},
    {-0x1.88e85fc6a4e5ap-89, 0x1.71c37ebd16540p-143},
    {0x1.0a18a2635085dp-98, 0x1.b9e2e28e1aa54p-153},
    {-0x1.3932c5047d60ep-108, -0x1.832b7b530a627p-162},
};

template <size_t count>
Double2 series(const Double2 (&terms)[count], Double2 z) {
    Double2 sum = terms[count - 1];
    for (size_t j = count - 1; j-- > 0;) {
        sum = sum * z + terms[j];
    }
    return sum;
}

struct SineCosine2 {
    Double2 sine;
    Double2 cosine;
};

// For finite x with |x| <= largestArgument.
SineCosine2 sineCosine2(double x) {
    const double k = std::floor(x * twoOverPi + 0.5);
    // x - k * piece1 is exact: k * piece1 has at most 53 bits, and lies within a factor of two of
    // x whenever k is not 0.
    const double first = x - k * halfPiPiece1;
    Double2 r = twoSum(first, -(k * halfPiPiece2));
    r = r + -(k * halfPiPiece3);
    r = r + -twoProduct(k, halfPiPiece4);
    const Double2 z = r * r;
    const Double2 s = r * series(sineTerms, z);
    const Double2 c = series(cosineTerms, z);
    // The quadrant: k modulo 4, worked out exactly in doubles.
    const double quarter = k - 4 * std::floor(k * 0.25);
    switch (static_cast<int32_t>(quarter)) {
    case 1:
        return {c, -s};
    case 2:
        return {-s, -c};
    case 3:
        return {-c, s};
    default:
        return {s, c};
    }
}

// atan t for 0 <= t <= 1.
Double2 arcTangentOfUnit(Double2 t) {
    if (t.hi == 0) {
        return {};
    }
    double g = t.hi / (1 + 0.28125 * t.hi * t.hi);
    for (int32_t pass = 0; pass < 2; ++pass) {
        const SineCosine2 sc = sineCosine2(g);
        const double s = sc.sine.hi;
        const double c = sc.cosine.hi;
        g += (t.hi * c - s) / (c + t.hi * s);
    }
    const SineCosine2 sc = sineCosine2(g);
    const Double2 d = (t * sc.cosine + -sc.sine) / (sc.cosine + t * sc.sine);
    return Double2{g, 0} + d;
}

// a / b in double-double, for positive a <= b.
Double2 ratio(double a, double b) {
    const double q1 = a / b;
    const Double2 p = twoProduct(q1, b);
    const double q2 = ((a - p.hi) - p.lo) / b;
    return fastTwoSum(q1, q2);
}

} // namespace

SineCosine sineCosine(double x) {
    if (x == 0) {
        return {x, 1}; // keeps the sign of a zero
    }
    if (!(std::fabs(x) <= largestArgument)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    const SineCosine2 sc = sineCosine2(x);
    return {rounded(sc.sine), rounded(sc.cosine)};
}

double sine(double x) {
    return sineCosine(x).sine;
}

double cosine(double x) {
    return sineCosine(x).cosine;
}

double arcTangent2(double y, double x) {
    if (std::isnan(x) || std::isnan(y)) {
        return x + y;
    }
    const bool towardNegativeX = std::signbit(x);
    if (y == 0) {
        return towardNegativeX ? std::copysign(rounded(pi), y) : y;
    }
    if (x == 0) {
        return std::copysign(rounded(halfPi), y);
    }
    double ax = std::fabs(x);
    double ay = std::fabs(y);
    Double2 angle;
    if (std::isinf(ax) || std::isinf(ay)) {
        if (std::isinf(ax) && std::isinf(ay)) {
            angle = halfPi * 0.5;
        } else {
            angle = std::isinf(ay) ? halfPi : Double2{};
        }
    } else {
        // Scaled by a power of two (exactly) so that the products of the ratio cannot overflow.
        const double larger = ax > ay ? ax : ay;
        const double scale = larger > 0x1p500 ? 0x1p-600 : larger < 0x1p-500 ? 0x1p600 : 1.0;
        ax *= scale;
        ay *= scale;
        angle =
            ay <= ax ? arcTangentOfUnit(ratio(ay, ax)) : halfPi + -arcTangentOfUnit(ratio(ax, ay));
    }
    if (towardNegativeX) {
        angle = pi + -angle;
    }
    const double result = rounded(angle);
    return y < 0 ? -result : result;
}

} // namespace trigonometry

} // namespace quorvane
