#include "spatial/SpeakerPanning.h"

#include <cmath>

#include "spatial/SpatialSettings.h"

namespace dorvu {

namespace {

constexpr double kHalfPi = 3.141592653589793 / 2.0;

// Square-root law between speaker 0 (smaller lateral angle) and speaker 1,
// from the lateral angles of the two speakers and of the sound.
double stereoGain(double a0, double a1, double beta, int32_t channel)
{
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

// The unit vector from the listener toward the sound; false when there is
// no listener or the sound sits on it.
bool directionOf(const PanningInput& in, Vec3& u)
{
    if (!in.hasListener)
        return false;
    const Vec3 v = toListenerFrame(in.orientation,
                                   Vec3{in.soundPosition.x - in.listenerPosition.x,
                                        in.soundPosition.y - in.listenerPosition.y,
                                        in.soundPosition.z - in.listenerPosition.z});
    const double vx = v.x;
    const double vy = v.y;
    const double vz = v.z;
    const auto r = static_cast<float>(std::sqrt(vx * vx + vy * vy + vz * vz));
    if (r == 0.0f)
        return false;
    u = Vec3{v.x / r, v.y / r, v.z / r};
    return true;
}

// The gain of one channel for a sound in direction u (valid), before the
// clamp. The lateral angles are those of the stereo law, taken once a block.
double directionalGain(const PanningInput& in, bool valid, const Vec3& u, int32_t channel,
                       const double* angles)
{
    if (!valid || channel >= in.speakerCount)
        return 0.0;
    switch (in.spatialization) {
    case kModeStereo:
        return in.speakerCount < 2 ? 1.0 : stereoGain(angles[0], angles[1], angles[2], channel);
    case kModeQuad:
        return quadGain(in.directions[channel], u, in.speakerCount);
    default:
        return 1.0;
    }
}

// The lateral angles of speaker 0, speaker 1 and the sound, where the stereo
// law needs them.
void stereoAngles(const PanningInput& in, bool valid, const Vec3& u, double* angles)
{
    if (!valid || in.spatialization != kModeStereo || in.speakerCount < 2)
        return;
    angles[0] = in.directionAngles ? in.directionAngles[0] : lateralAngle(in.directions[0]);
    angles[1] = in.directionAngles ? in.directionAngles[1] : lateralAngle(in.directions[1]);
    angles[2] = lateralAngle(u);
}

float finishedGain(double g, float distance)
{
    // Both stereo speakers at one lateral angle (0/0) or in the wrong order
    // (root of a negative number) leave no defined gain: the channel is
    // silent.
    if (std::isnan(g) || g < 0.0)
        g = 0.0;
    else if (g > 1.0)
        g = 1.0;
    if (distance < 0.0f)
        g = g + (1.0 - g) * -static_cast<double>(distance);
    // An infinite spread distance on a full gain gives 0 times infinity.
    if (std::isnan(g))
        g = 0.0;
    return static_cast<float>(g);
}

} // namespace

double lateralAngle(const Vec3& w)
{
    const double angle = std::acos(std::fabs(static_cast<double>(w.z)));
    return w.x < 0.0f ? -angle : angle;
}

float speakerGain(const PanningInput& in, int32_t channel)
{
    Vec3 u;
    const bool valid = directionOf(in, u);
    double angles[3] = {0.0, 0.0, 0.0};
    stereoAngles(in, valid, u, angles);
    return finishedGain(directionalGain(in, valid, u, channel, angles), in.distance);
}

void speakerGains(const PanningInput& in, int32_t channels, float* gains)
{
    Vec3 u;
    const bool valid = directionOf(in, u);
    double angles[3] = {0.0, 0.0, 0.0};
    stereoAngles(in, valid, u, angles);
    for (int32_t c = 0; c < channels; ++c)
        gains[c] = finishedGain(directionalGain(in, valid, u, c, angles), in.distance);
}

} // namespace dorvu
