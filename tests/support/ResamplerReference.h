#pragma once

#include <cstdint>

#include "audio/Resampler.h"

namespace dorvu::test {

// The resamplers as the plain arithmetic gives them, one output frame at a
// time; every path of the sample kernels must give exactly these values.

inline float referenceFraction(uint64_t position)
{
    return static_cast<float>(static_cast<double>(position & (kFractionOne - 1)) /
                              static_cast<double>(kFractionOne));
}

inline const float* referenceFrame(const float* in, uint64_t position)
{
    return in + static_cast<int64_t>(position >> kFractionBits);
}

inline float referenceLinear(const float* in, uint64_t position)
{
    const float* at = referenceFrame(in, position);
    const float t = referenceFraction(position);
    return at[0] + t * (at[1] - at[0]);
}

inline float referenceCubic(const float* in, uint64_t position)
{
    const float* at = referenceFrame(in, position);
    const float t = referenceFraction(position);
    const float a = at[-1];
    const float b = at[0];
    const float c = at[1];
    const float d = at[2];
    const float c1 = 0.5f * (c - a);
    const float c2 = a - 2.5f * b + 2.0f * c - 0.5f * d;
    const float c3 = 0.5f * (d - a) + 1.5f * (b - c);
    return ((c3 * t + c2) * t + c1) * t + b;
}

// The filter's taps between the two phase rows around the position, summed
// in eight partial sums taken in turn, then those in order.
inline float referenceSinc(const SincFilter& filter, const float* in, uint64_t position)
{
    const float* at = referenceFrame(in, position) + 1 - filter.halfTaps();
    const uint64_t scaled = (position & (kFractionOne - 1)) * SincFilter::kPhases;
    const auto phase = static_cast<int32_t>(scaled >> kFractionBits);
    const float between = referenceFraction(scaled);
    const float* low = filter.row(phase);
    const float* high = filter.row(phase + 1);
    float lanes[8] = {};
    for (int32_t j = 0; j < filter.width(); ++j) {
        const float tap = low[j] + between * (high[j] - low[j]);
        lanes[j % 8] += at[j] * tap;
    }
    float sum = 0.0f;
    for (float lane : lanes)
        sum += lane;
    return sum;
}

} // namespace dorvu::test
