#pragma once
// Sine, cosine and the two-argument arc tangent that decide the shape of a body, computed from
// the four basic operations alone. The C libraries of the platforms the world runs on need not
// agree in the last bit of their sin, cos and atan2, and an arm whose end lies near a whole
// number is truncated on one side or the other by that bit; these give the same bits on every
// IEEE-754 machine, whatever the compiler, and are correctly rounded: they work in double-double
// (about 106 bits), so the one result they round to is the nearest double of the true value
// except where the true value lies within some 2^-100 of a tie, which no argument of a world
// comes near.

namespace quorvane {

namespace trigonometry {

struct SineCosine {
    double sine = 0;
    double cosine = 1;
};

// Correctly rounded for |x| up to 2^26 (a body's angles stay below 30); up to 2^30 the same bits
// everywhere, only not always correctly rounded; beyond that, and for NaN and infinities, NaN.
[[nodiscard]] SineCosine sineCosine(double x);
[[nodiscard]] double sine(double x);
[[nodiscard]] double cosine(double x);

// The angle of (x, y) in -pi..pi, with the signs of zeros and infinities as atan2 has them.
[[nodiscard]] double arcTangent2(double y, double x);

} // namespace trigonometry

} // namespace quorvane
