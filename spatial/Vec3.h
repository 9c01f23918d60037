#pragma once

namespace dorvu {

// A point or direction in the world: x lateral (left toward -x), y vertical,
// z front-back, in the unit of the coordinates that clients send.
struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Moves `smoothed` the fraction k of the way toward `target`, in single
// precision: s = k * t + (1 - k) * s for each coordinate.
inline void smoothToward(Vec3& smoothed, const Vec3& target, float k)
{
    smoothed.x = k * target.x + (1.0f - k) * smoothed.x;
    smoothed.y = k * target.y + (1.0f - k) * smoothed.y;
    smoothed.z = k * target.z + (1.0f - k) * smoothed.z;
}

} // namespace dorvu
