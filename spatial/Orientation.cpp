#include "spatial/Orientation.h"

#include <cmath>

namespace dorvu {

namespace {

constexpr double kRadiansPerDegree = 3.141592653589793 / 180.0;

Orientation multiply(const Orientation& a, const Orientation& b)
{
    return Orientation{a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
                       a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                       a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                       a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// A turn of `degrees` about a unit axis, right-handed.
Orientation turnAbout(double ax, double ay, double az, double degrees)
{
    const double half = 0.5 * degrees * kRadiansPerDegree;
    const double s = std::sin(half);
    return Orientation{std::cos(half), ax * s, ay * s, az * s};
}

Orientation normalised(const Orientation& q)
{
    const double length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (length == 0.0 || !std::isfinite(length))
        return Orientation{};
    return Orientation{q.w / length, q.x / length, q.y / length, q.z / length};
}

} // namespace

Orientation orientationFromDegrees(double yaw, double pitch, double roll)
{
    // Yaw about +y turns the nose from -z toward -x, the left; pitch about
    // +x lifts it toward +y; roll about the line of sight (-z) tilts +y
    // toward +x.
    const Orientation q = multiply(multiply(turnAbout(0, 1, 0, yaw), turnAbout(1, 0, 0, pitch)),
                                   turnAbout(0, 0, -1, roll));
    return normalised(q);
}

bool isRestOrientation(const Orientation& o)
{
    return o.w == 1.0 && o.x == 0.0 && o.y == 0.0 && o.z == 0.0;
}

Orientation slerp(const Orientation& from, const Orientation& to, double t)
{
    double c = from.w * to.w + from.x * to.x + from.y * to.y + from.z * to.z;
    // q and -q are the same rotation: take the one on the shorter arc.
    Orientation target = to;
    if (c < 0.0) {
        c = -c;
        target = Orientation{-to.w, -to.x, -to.y, -to.z};
    }
    double a = 1.0 - t;
    double b = t;
    if (c < 0.9999999) {
        const double angle = std::acos(c);
        const double s = std::sin(angle);
        a = std::sin((1.0 - t) * angle) / s;
        b = std::sin(t * angle) / s;
    }
    // Nearly equal orientations: the straight line is the arc, and the
    // division above would lose its precision.
    return normalised(Orientation{a * from.w + b * target.w, a * from.x + b * target.x,
                                  a * from.y + b * target.y, a * from.z + b * target.z});
}

Vec3 toListenerFrame(const Orientation& o, const Vec3& world)
{
    if (isRestOrientation(o))
        return world;
    // v' = q* v q, written out: v + 2 r x (r x v + w v) with r = -(x, y, z).
    const double rx = -o.x, ry = -o.y, rz = -o.z;
    const double vx = world.x, vy = world.y, vz = world.z;
    const double tx = ry * vz - rz * vy + o.w * vx;
    const double ty = rz * vx - rx * vz + o.w * vy;
    const double tz = rx * vy - ry * vx + o.w * vz;
    return Vec3{static_cast<float>(vx + 2.0 * (ry * tz - rz * ty)),
                static_cast<float>(vy + 2.0 * (rz * tx - rx * tz)),
                static_cast<float>(vz + 2.0 * (rx * ty - ry * tx))};
}

} // namespace dorvu
