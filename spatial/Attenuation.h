#pragma once

#include <cstdint>

#include "spatial/Vec3.h"

namespace dorvu {

// The distance-attenuation parameters that every sound carries.
struct AttenuationParameters {
    float amplitude = 1.0f;          // A: the gain before attenuation
    float referenceDistance = 0.0f;  // R
    float falloffDistance = 10.0f;   // F
    float falloffFactor = 0.01f;     // k
    float minGain = 0.0f;
    float maxGain = 1.0f;
    int32_t attenuation = 0;         // model 0 (none) to 5
};

// Euclidean distance between two points. Each difference, the sum of squares
// and the root are rounded to single precision; the squares and their sum are
// formed in double precision.
float pointDistance(const Vec3& a, const Vec3& b);

// The amplitude attenuated by distance d under the selected model and clamped
// to minGain..maxGain (maxGain tested first). Model 0, and any model number
// outside 1..5, returns the amplitude unclamped. The models compute in double
// precision, except that models 4 and 5 round the argument of the logarithm
// and the logarithm to single precision; the result is rounded to single. A
// result that the arithmetic leaves undefined (not a number) becomes minGain.
float attenuatedGain(const AttenuationParameters& p, float d);

} // namespace dorvu
