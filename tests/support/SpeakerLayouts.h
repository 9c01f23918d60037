#pragma once

#include <cmath>
#include <vector>

#include "spatial/Vec3.h"

namespace dorvu::test {

// The usual layouts around a listener at the origin: two speakers in front,
// left and right; four at the corners, clockwise from front left.
inline const std::vector<Vec3> kStereoSpeakers = {{-1, 0, -1}, {1, 0, -1}};
inline const std::vector<Vec3> kQuadSpeakers = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};

// The unit direction at an azimuth (degrees, counter-clockwise seen from
// above, 0 straight ahead along -z) and an elevation (degrees, up toward +y).
inline Vec3 directionAt(double azimuth, double elevation)
{
    const double a = azimuth * 3.141592653589793 / 180.0;
    const double e = elevation * 3.141592653589793 / 180.0;
    return Vec3{static_cast<float>(-std::sin(a) * std::cos(e)), static_cast<float>(std::sin(e)),
                static_cast<float>(-std::cos(a) * std::cos(e))};
}

// `count` speakers evenly around a ring at one elevation, the first at
// azimuth `first`, `radius` units from the listener.
inline std::vector<Vec3> ringSpeakers(int count, double elevation, double first = 0.0,
                                      float radius = 2.0f)
{
    std::vector<Vec3> ring;
    for (int i = 0; i < count; ++i) {
        const Vec3 d = directionAt(first + 360.0 * i / count, elevation);
        ring.push_back(Vec3{radius * d.x, radius * d.y, radius * d.z});
    }
    return ring;
}

// A dome: eight speakers at ear height (or raised to `lowest` degrees),
// four at 45 degrees up between them, one overhead.
inline std::vector<Vec3> domeSpeakers(double lowest = 0.0)
{
    std::vector<Vec3> dome = ringSpeakers(8, lowest);
    for (const Vec3& s : ringSpeakers(4, 45.0, 45.0))
        dome.push_back(s);
    dome.push_back(Vec3{0.0f, 2.0f, 0.0f});
    return dome;
}

} // namespace dorvu::test
