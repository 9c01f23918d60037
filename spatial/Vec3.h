#pragma once

namespace dorvu {

// A point or direction in the world: x lateral (left toward -x), y vertical,
// z front-back, in the unit of the coordinates that clients send.
struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Moves `smoothed` the fraction k of the way toward `target`:
// s = k * t + (1 - k) * s for each coordinate. The expression is evaluated in
// double precision and only the stored coordinate is rounded to single.
inline void smoothToward(Vec3& smoothed, const Vec3& target, float k)
{
    const double kd = k;
    const double rest = 1.0 - kd;
    smoothed.x = static_cast<float>(kd * target.x + rest * smoothed.x);
    smoothed.y = static_cast<float>(kd * target.y + rest * smoothed.y);
    smoothed.z = static_cast<float>(kd * target.z + rest * smoothed.z);
}

} // namespace dorvu
