#pragma once

#include "spatial/Vec3.h"

namespace dorvu {

// Which way a listener faces, as a unit quaternion that turns directions of
// the listener's own frame into directions of the world. The listener's frame
// is the world's at rest: facing -z, +y up, +x to the right.
struct Orientation {
    double w = 1.0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Yaw turns to the left (counter-clockwise seen from above), pitch lifts the
// nose, roll tilts the head to the right, all in degrees and applied in that
// order, each about the axis the earlier ones left: 0 0 0 is the rest
// orientation.
Orientation orientationFromDegrees(double yaw, double pitch, double roll);

// Whether `o` is exactly the rest orientation, in which a direction needs no
// turning.
bool isRestOrientation(const Orientation& o);

// Moves `from` the fraction t of the way toward `to` along the shorter great
// arc on the sphere of rotations, at constant angular speed.
Orientation slerp(const Orientation& from, const Orientation& to, double t);

// A world direction as seen in the listener's frame: -z ahead, +x right,
// +y up. The rest orientation returns it unchanged, bit for bit.
Vec3 toListenerFrame(const Orientation& o, const Vec3& world);

} // namespace dorvu
