#pragma once

#include <cmath>
#include <cstdint>

namespace dorvu::test {

// The tone as the exact, slow arithmetic gives it; the fast kernels must stay
// within one sample of it.
//
// The single-precision phase of frame n: within the first period 2 pi f n /
// rate computed in double precision and rounded; beyond, the whole cycles
// are taken off in extended precision before the rounding (f n is exact in
// the 64-bit significand of a long double).
inline float referencePhase(float frequency, uint32_t n, int32_t rate)
{
    constexpr double kTwoPi = 2.0 * 3.141592653589793;
    const double phase = kTwoPi * frequency * n / rate;
    if (std::fabs(phase) < kTwoPi)
        return static_cast<float>(phase);
    long double cycles = static_cast<long double>(frequency) * n / rate;
    cycles -= std::trunc(cycles);
    return static_cast<float>(kTwoPi * static_cast<double>(cycles));
}

// 32768 sin(phase), the sine rounded to single precision: the tone's value
// of frame n before any gain.
inline float referenceValue(float frequency, uint32_t n, int32_t rate)
{
    const auto s =
        static_cast<float>(std::sin(static_cast<double>(referencePhase(frequency, n, rate))));
    return s * 32768.0f;
}

} // namespace dorvu::test
