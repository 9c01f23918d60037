#include "spatial/Attenuation.h"

#include <cmath>

namespace dorvu {

namespace {

// 10^(1/20) - 1: under model 2 the subtracted term reaches 1.0 where the
// excess distance equals the falloff distance.
constexpr double kModel2Slope = 0.1220184542;

// Models 4 and 5: the argument of the logarithm and the logarithm itself are
// rounded to single precision before the multiplication by 20.
double inverseDistanceGain(double A, double d, double R, double k)
{
    const auto argument = static_cast<float>(1.0 + k * (d - R) / R);
    const auto logarithm = static_cast<float>(std::log10(static_cast<double>(argument)));
    return A - 20.0 * static_cast<double>(logarithm);
}

double unclampedGain(const AttenuationParameters& p, float distance)
{
    const double A = p.amplitude;
    const double R = p.referenceDistance;
    const double F = p.falloffDistance;
    const double k = p.falloffFactor;
    const double d = distance;
    switch (p.attenuation) {
    case 1:
        return d > R ? A - (d - R) / F : A;
    case 2:
        // The logarithm takes the unrounded argument.
        return d > R ? A - 20.0 * std::log10(1.0 + kModel2Slope * (d - R) / F) : A;
    case 3:
        return d > R ? A - (d - R) * k : A;
    case 4:
        return inverseDistanceGain(A, d, R, k);
    case 5: {
        // The test against F comes first.
        double clamped = d;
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

float pointDistance(const Vec3& a, const Vec3& b)
{
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    const double dz = a.z - b.z;
    const auto sumOfSquares = static_cast<float>(dx * dx + dy * dy + dz * dz);
    return std::sqrt(sumOfSquares);
}

float attenuatedGain(const AttenuationParameters& p, float d)
{
    if (p.attenuation < 1 || p.attenuation > 5)
        return p.amplitude;
    const double g = unclampedGain(p, d);
    if (g > p.maxGain)
        return p.maxGain;
    if (g < p.minGain)
        return p.minGain;
    // Zero divided by zero (R = 0 at distance 0 under models 4 and 5) or the
    // logarithm of a negative number leaves no gain: the sound takes minGain.
    if (std::isnan(g))
        return p.minGain;
    return static_cast<float>(g);
}

} // namespace dorvu
