/*
 * Gives the encoding gains of a direction for third-order ambisonics. It moves the listener-frame
 * direction into ambisonic axes, evaluates all 16 harmonics in double precision, and rounds them
 * to single precision in ACN order.
 */
#include "spatial/SphericalHarmonics.h"

#include <cmath>

namespace dorvu {

AmbisonicGains sphericalHarmonics(const Vec3& u)
{
    // The harmonics are written in the usual ambisonic axes: x ahead, y to
    // the left, z up.
    const double x = -static_cast<double>(u.z);
    // The listener frame has -z ahead and +x right, so negating both gives ambisonic x ahead and y
    // left; up carries straight over.
    const double y = -static_cast<double>(u.x);
    const double z = u.y;
    const double s3 = std::sqrt(3.0);
    const double s15 = std::sqrt(15.0);
    const double x2 = x * x, y2 = y * y, z2 = z * z;
    // For u = (0, 0, -1), straight ahead, x = 1 and y = z = 0, so the nonzero entries are 0 (1), 3
    // (√3), 6 (−√5/2), 8 (√15/2), 13 (−√(21/8)) and 15 (√(35/8)).
    const double g[kAmbisonicChannels] = {
        1.0,
        s3 * y,
        s3 * z,
        s3 * x,
        s15 * x * y,
        s15 * y * z,
        std::sqrt(5.0) / 2.0 * (3.0 * z2 - 1.0),
        s15 * x * z,
        s15 / 2.0 * (x2 - y2),
        std::sqrt(35.0 / 8.0) * y * (3.0 * x2 - y2),
        std::sqrt(105.0) * x * y * z,
        std::sqrt(21.0 / 8.0) * y * (5.0 * z2 - 1.0),
        std::sqrt(7.0) / 2.0 * z * (5.0 * z2 - 3.0),
        std::sqrt(21.0 / 8.0) * x * (5.0 * z2 - 1.0),
        std::sqrt(105.0) / 2.0 * z * (x2 - y2),
        std::sqrt(35.0 / 8.0) * x * (x2 - 3.0 * y2),
    };
    AmbisonicGains out{};
    for (int i = 0; i < kAmbisonicChannels; ++i)
        out[static_cast<size_t>(i)] = static_cast<float>(g[i]);
    return out;
}

} // namespace dorvu
