#include "spatial/SpeakerPanning.h"

#include <cmath>

#include "spatial/SpatialSettings.h"

namespace dorvu {

namespace {

constexpr double kHalfPi = 3.141592653589793 / 2.0;

// Square-root law between speaker 0 (smaller lateral angle) and speaker 1.
double stereoGain(const Vec3* directions, const Vec3& u, int32_t channel)
{
    const double a0 = lateralAngle(directions[0]);
    const double a1 = lateralAngle(directions[1]);
    const double beta = lateralAngle(u);
    if (channel == 0)
        return beta < a1 ? std::sqrt((a1 - beta) / (a1 - a0)) : 0.0;
    if (channel == 1)
        return beta > a0 ? std::sqrt((beta - a0) / (a1 - a0)) : 0.0;
    return 0.0;
}

// Rounding can push the cosine of two unit vectors just past +-1, where the
// arccosine is undefined; the true cosine lies within the range.
double clampCosine(double c)
{
    if (c > 1.0)
        return 1.0;
    if (c < -1.0)
        return -1.0;
    return c;
}

double quadGain(const Vec3& D, const Vec3& u, int32_t speakerCount)
{
    const double ux = u.x;
    const double uy = u.y;
    const double uz = u.z;
    if (speakerCount == 4) {
        // Four speakers: the angle in the horizontal plane, nothing from 90
        // degrees on.
        const double c = D.x * ux + D.z * uz;
        const double theta = std::acos(clampCosine(c));
        return theta < kHalfPi ? (2.0 * std::cos(theta) + 1.0) * 0.25 : 0.0;
    }
    const double c = D.x * ux + D.y * uy + D.z * uz;
    const double theta = std::acos(clampCosine(c));
    return (2.0 * std::cos(theta) + 1.0) / speakerCount;
}

double directionalGain(const PanningInput& in, int32_t channel)
{
    if (!in.hasListener || channel >= in.speakerCount)
        return 0.0;
    const Vec3 v = toListenerFrame(in.orientation,
                                   Vec3{in.soundPosition.x - in.listenerPosition.x,
                                        in.soundPosition.y - in.listenerPosition.y,
                                        in.soundPosition.z - in.listenerPosition.z});
    const double vx = v.x;
    const double vy = v.y;
    const double vz = v.z;
    const auto r = static_cast<float>(std::sqrt(vx * vx + vy * vy + vz * vz));
    if (r == 0.0f)
        return 0.0;
    const Vec3 u{v.x / r, v.y / r, v.z / r};
    switch (in.spatialization) {
    case kModeStereo:
        return in.speakerCount < 2 ? 1.0 : stereoGain(in.directions, u, channel);
    case kModeQuad:
        return quadGain(in.directions[channel], u, in.speakerCount);
    default:
        return 1.0;
    }
}

} // namespace

double lateralAngle(const Vec3& w)
{
    const double angle = std::acos(std::fabs(static_cast<double>(w.z)));
    return w.x < 0.0f ? -angle : angle;
}

float speakerGain(const PanningInput& in, int32_t channel)
{
    double g = directionalGain(in, channel);
    // Both stereo speakers at one lateral angle (0/0) or in the wrong order
    // (root of a negative number) leave no defined gain: the channel is
    // silent.
    if (std::isnan(g) || g < 0.0)
        g = 0.0;
    else if (g > 1.0)
        g = 1.0;
    if (in.distance < 0.0f)
        g = g + (1.0 - g) * -static_cast<double>(in.distance);
    // An infinite spread distance on a full gain gives 0 times infinity.
    if (std::isnan(g))
        g = 0.0;
    return static_cast<float>(g);
}

} // namespace dorvu
