// Listener orientation: what yaw, pitch and roll mean for a direction in the
// listener's frame, and the glide on the sphere.
#include <gtest/gtest.h>

#include <cmath>

#include "spatial/Orientation.h"

using namespace dorvu;

namespace {

void expectVec(const Vec3& actual, const Vec3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-6f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-6f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-6f) << what;
}

// The yaw, in degrees, at which the listener's nose points.
double noseYaw(const Orientation& o)
{
    // The world direction straight ahead of the listener: -z turned by o.
    const Orientation inverse{o.w, -o.x, -o.y, -o.z};
    const Vec3 nose = toListenerFrame(inverse, Vec3{0.0f, 0.0f, -1.0f});
    return std::atan2(-static_cast<double>(nose.x), -static_cast<double>(nose.z)) * 180.0 / M_PI;
}

} // namespace

TEST(Orientation, AnglesTurnTheWorldAsSeenByTheListener)
{
    const Vec3 ahead{0, 0, -1}, left{-1, 0, 0}, right{1, 0, 0}, up{0, 1, 0}, behind{0, 0, 1};
    struct Case {
        const char* what;
        double yaw, pitch, roll;
        Vec3 world;
        Vec3 seen;
    };
    const Case cases[] = {
        {"turning right brings what was ahead to the left", -90, 0, 0, ahead, left},
        {"turning left brings it to the right", 90, 0, 0, ahead, right},
        {"turning half round puts it behind", 180, 0, 0, ahead, behind},
        {"lifting the nose brings what was above ahead", 0, 90, 0, up, ahead},
        {"tilting right brings what was right above", 0, 0, 90, right, up},
        {"tilting right keeps what is ahead ahead", 0, 0, 90, ahead, ahead},
        // Yaw first, then pitch about the turned lateral axis: facing left
        // with the nose up, the world's +x is above the head.
        {"yaw then pitch: the nose points up", 90, 90, 0, up, ahead},
        {"yaw then pitch: +x is overhead", 90, 90, 0, right, up},
        {"yaw, pitch and roll together", 90, 90, 90, left, right},
    };
    for (const Case& c : cases)
        expectVec(toListenerFrame(orientationFromDegrees(c.yaw, c.pitch, c.roll), c.world),
                  c.seen, c.what);
}

TEST(Orientation, RestLeavesEveryDirectionUnchangedBitForBit)
{
    const Orientation rest = orientationFromDegrees(0, 0, 0);
    EXPECT_TRUE(isRestOrientation(rest));
    for (const Vec3 v : {Vec3{0.1f, -3.7f, 2.2f}, Vec3{-1e-7f, 0.0f, 5e6f}}) {
        const Vec3 seen = toListenerFrame(rest, v);
        EXPECT_EQ(seen.x, v.x);
        EXPECT_EQ(seen.y, v.y);
        EXPECT_EQ(seen.z, v.z);
    }
    // A full turn is the rest orientation again, up to rounding.
    expectVec(toListenerFrame(orientationFromDegrees(360, 0, 0), Vec3{1, 2, 3}), Vec3{1, 2, 3},
              "full turn");
}

// Each glide step covers the fraction k of the remaining arc, along the
// shorter way round: from yaw 170 toward yaw -170 it passes through 180, not
// through 0 as filtering the raw angles would.
TEST(Orientation, GlidesAlongTheShorterArcByTheFilterFraction)
{
    struct Case {
        double from, to;
        double afterOne, afterTwo;
    };
    const Case cases[] = {
        {0, 90, 18.0, 32.4},
        {170, -170, 174.0, 177.2},
        {-10, 30, -2.0, 4.4},
    };
    for (const Case& c : cases) {
        Orientation o = orientationFromDegrees(c.from, 0, 0);
        const Orientation target = orientationFromDegrees(c.to, 0, 0);
        o = slerp(o, target, 0.2);
        EXPECT_NEAR(noseYaw(o), c.afterOne, 1e-6) << c.from << " to " << c.to;
        o = slerp(o, target, 0.2);
        EXPECT_NEAR(noseYaw(o), c.afterTwo, 1e-6) << c.from << " to " << c.to;
    }
    // Nearly there, the glide still closes in and stays a unit rotation.
    Orientation o = orientationFromDegrees(0, 0, 0);
    const Orientation target = orientationFromDegrees(1e-5, 0, 0);
    for (int i = 0; i < 200; ++i)
        o = slerp(o, target, 0.2);
    EXPECT_NEAR(noseYaw(o), 1e-5, 1e-9);
    EXPECT_NEAR(o.w * o.w + o.x * o.x + o.y * o.y + o.z * o.z, 1.0, 1e-12);
    // A filter of 0 never moves; 1 arrives at once.
    EXPECT_TRUE(isRestOrientation(slerp(Orientation{}, orientationFromDegrees(50, 0, 0), 0.0)));
    EXPECT_NEAR(noseYaw(slerp(Orientation{}, orientationFromDegrees(50, 0, 0), 1.0)), 50.0, 1e-5);
}
