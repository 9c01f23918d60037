#include "spatial/Attenuation.h"

#include <cmath>

namespace dorvu {

float pointDistance(const Vec3& a, const Vec3& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    const float sumOfSquares = dx * dx + dy * dy + dz * dz;
    return std::sqrt(sumOfSquares);
}

namespace {

// Models 4 and 5: the argument of the logarithm and the logarithm itself are
// rounded to single precision before the multiplication by 20.
float inverseDistanceGain(float A, float d, float R, float k)
{
    const float argument = 1.0f + k * (d - R) / R;
    const float logarithm = static_cast<float>(std::log10(static_cast<double>(argument)));
    return A - 20.0f * logarithm;
}

float unclampedGain(const AttenuationParameters& p, float d)
{
    const float A = p.amplitude;
    const float R = p.referenceDistance;
    const float F = p.falloffDistance;
    const float k = p.falloffFactor;
    switch (p.attenuation) {
    case 1:
        return d > R ? A - (d - R) / F : A;
    case 2:
        if (d <= R)
            return A;
        // The constant is 10^(1/20) - 1, so the subtracted term reaches 1.0
        // where d - R = F; the logarithm takes the unrounded argument.
        return static_cast<float>(
            A - 20.0 * std::log10(1.0 + 0.1220184542 * static_cast<double>(d - R) / F));
    case 3:
        return d > R ? A - (d - R) * k : A;
    case 4:
        return inverseDistanceGain(A, d, R, k);
    case 5: {
        float clamped = d;
        if (d > F)
            clamped = F;
        else if (d < R)
            clamped = R;
        return inverseDistanceGain(A, clamped, R, k);
    }
    default:
        return A;
    }
}

} // namespace

float attenuatedGain(const AttenuationParameters& p, float d)
{
    if (p.attenuation < 1 || p.attenuation > 5)
        return p.amplitude;
    const float g = unclampedGain(p, d);
    if (g > p.maxGain)
        return p.maxGain;
    if (g < p.minGain)
        return p.minGain;
    if (std::isnan(g))
        return p.minGain;
    return g;
}

} // namespace dorvu
