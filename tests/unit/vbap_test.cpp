// Vector base amplitude panning over rings and a dome: where a direction
// plays, that the power stays constant, and where directions outside the
// speakers' coverage go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "spatial/Vbap.h"
#include "tests/support/SpeakerLayouts.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

constexpr float kHalfRoot = 0.70710678f;

Vec3 unit(const Vec3& v)
{
    const float r = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return Vec3{v.x / r, v.y / r, v.z / r};
}

Vec3 midway(const Vec3& a, const Vec3& b)
{
    const Vec3 ua = unit(a);
    const Vec3 ub = unit(b);
    return unit(Vec3{ua.x + ub.x, ua.y + ub.y, ua.z + ub.z});
}

struct Layout {
    std::string name;
    std::vector<Vec3> speakers;
    bool horizontal;
    // Pairs of speakers next to each other, for the midway cases.
    std::vector<std::pair<int, int>> neighbours;
};

std::vector<std::pair<int, int>> aroundRing(int first, int count)
{
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < count; ++i)
        pairs.emplace_back(first + i, first + (i + 1) % count);
    return pairs;
}

std::vector<Layout> layouts()
{
    std::vector<std::pair<int, int>> dome = aroundRing(0, 8);
    for (auto p : aroundRing(8, 4))
        dome.push_back(p);
    for (int i = 8; i < 12; ++i)
        dome.emplace_back(i, 12);  // each upper speaker and the one overhead
    return {{"ring of 5", ringSpeakers(5, 0.0), true, aroundRing(0, 5)},
            {"ring of 8", ringSpeakers(8, 0.0, 22.5), true, aroundRing(0, 8)},
            {"dome of 8 + 4 + 1", domeSpeakers(), false, dome},
            {"dome with its lowest ring 10 degrees up", domeSpeakers(10.0), false, dome}};
}

struct Panner {
    explicit Panner(const Layout& layout) : count(static_cast<int>(layout.speakers.size()))
    {
        for (const Vec3& s : layout.speakers)
            directions.push_back(unit(s));
        vbap.configure(directions.data(), count, layout.horizontal);
    }

    std::vector<float> gains(const Vec3& u) const
    {
        std::vector<float> g(static_cast<size_t>(count), -1.0f);
        vbap.gains(u, g.data());
        return g;
    }

    int count;
    std::vector<Vec3> directions;
    VbapLayout vbap;
};

double power(const std::vector<float>& g)
{
    double p = 0.0;
    for (float x : g)
        p += static_cast<double>(x) * x;
    return p;
}

} // namespace

TEST(Vbap, DirectionAtASpeakerPlaysOnlyThere)
{
    for (const Layout& layout : layouts()) {
        const Panner panner(layout);
        for (int s = 0; s < panner.count; ++s) {
            const std::vector<float> g = panner.gains(layout.speakers[static_cast<size_t>(s)]);
            for (int c = 0; c < panner.count; ++c)
                EXPECT_NEAR(g[static_cast<size_t>(c)], c == s ? 1.0f : 0.0f, 1e-6f)
                    << layout.name << ", speaker " << s << ", channel " << c;
        }
    }
}

TEST(Vbap, MidwayBetweenNeighboursGivesEqualGains)
{
    for (const Layout& layout : layouts()) {
        const Panner panner(layout);
        for (auto [a, b] : layout.neighbours) {
            const Vec3 u = midway(layout.speakers[static_cast<size_t>(a)],
                                  layout.speakers[static_cast<size_t>(b)]);
            const std::vector<float> g = panner.gains(u);
            for (int c = 0; c < panner.count; ++c) {
                const float expected = (c == a || c == b) ? kHalfRoot : 0.0f;
                EXPECT_NEAR(g[static_cast<size_t>(c)], expected, 1e-6f)
                    << layout.name << ", between " << a << " and " << b << ", channel " << c;
            }
        }
    }
}

// Inside the coverage the gains weight the speakers' directions into the
// sound's own direction, with their squares adding up to 1.
TEST(Vbap, ConstantPowerAndTheRightDirectionEverywhereCovered)
{
    for (const Layout& layout : layouts()) {
        const Panner panner(layout);
        for (int azimuth = -180; azimuth < 180; azimuth += 7) {
            for (int elevation = layout.horizontal ? 0 : 11; elevation <= 89; elevation += 11) {
                const Vec3 u = directionAt(azimuth, elevation);
                const std::vector<float> g = panner.gains(u);
                EXPECT_NEAR(power(g), 1.0, 1e-6) << layout.name << " " << azimuth << "/"
                                                 << elevation;
                Vec3 sum;
                for (int c = 0; c < panner.count; ++c) {
                    const float gc = g[static_cast<size_t>(c)];
                    EXPECT_GE(gc, 0.0f);
                    const Vec3& d = panner.directions[static_cast<size_t>(c)];
                    sum = Vec3{sum.x + gc * d.x, sum.y + gc * d.y, sum.z + gc * d.z};
                }
                // A ring ignores height: it reproduces the azimuth.
                const Vec3 want = layout.horizontal ? unit(Vec3{u.x, 0.0f, u.z}) : u;
                const Vec3 got = unit(sum);
                EXPECT_NEAR(got.x, want.x, 1e-5f) << layout.name << " " << azimuth;
                EXPECT_NEAR(got.y, want.y, 1e-5f) << layout.name << " " << azimuth;
                EXPECT_NEAR(got.z, want.z, 1e-5f) << layout.name << " " << azimuth;
            }
        }
    }
}

// Below the dome no face covers the direction: it goes to the nearest edge,
// between speakers of the lowest ring. For a ring at ear height that is
// exactly where the same azimuth at ear height goes. A raised ring's edges
// arch upward between its speakers, so far below it the nearest point is a
// speaker: within half the ring's spacing (22.5 degrees) of the azimuth.
TEST(Vbap, BelowTheDomeGoesToTheLowestRing)
{
    for (double ring : {0.0, 10.0}) {
        const Panner panner(layouts()[ring == 0.0 ? 2 : 3]);
        for (int azimuth = -180; azimuth < 180; azimuth += 5) {
            for (double elevation : {ring - 1.0, -30.0, -80.0}) {
                const Vec3 u = directionAt(azimuth, elevation);
                const std::vector<float> g = panner.gains(u);
                const std::string where = "ring " + std::to_string(ring) + ", azimuth " +
                                          std::to_string(azimuth) + ", elevation " +
                                          std::to_string(elevation);
                EXPECT_NEAR(power(g), 1.0, 1e-6) << where;
                Vec3 sum;
                for (size_t c = 0; c < g.size(); ++c) {
                    if (c >= 8) {
                        EXPECT_EQ(g[c], 0.0f) << where << ", upper speaker " << c;
                    }
                    const Vec3& d = panner.directions[c];
                    sum = Vec3{sum.x + g[c] * d.x, sum.y + g[c] * d.y, sum.z + g[c] * d.z};
                }
                const Vec3 got = unit(Vec3{sum.x, 0.0f, sum.z});
                const Vec3 want = unit(Vec3{u.x, 0.0f, u.z});
                const double degrees =
                    std::acos(std::min(1.0f, got.x * want.x + got.z * want.z)) * 180.0 / M_PI;
                EXPECT_LT(degrees, ring == 0.0 ? 0.05 : 22.51) << where;
                if (ring == 0.0) {
                    const std::vector<float> level = panner.gains(directionAt(azimuth, 0.0));
                    for (size_t c = 0; c < g.size(); ++c)
                        EXPECT_NEAR(g[c], level[c], 1e-5f) << where << ", channel " << c;
                }
            }
        }
    }
}

TEST(Vbap, OutsideAFrontalPairTakesTheNearerSpeaker)
{
    const std::vector<Vec3> pair = {directionAt(30, 0), directionAt(-30, 0)};
    VbapLayout vbap;
    vbap.configure(pair.data(), 2, true);
    struct Case {
        double azimuth;
        float left, right;
    };
    for (const Case& c : {Case{0, kHalfRoot, kHalfRoot}, Case{100, 1, 0}, Case{-170, 0, 1},
                          Case{179, 1, 0}}) {
        float g[2];
        vbap.gains(directionAt(c.azimuth, 0), g);
        EXPECT_NEAR(g[0], c.left, 1e-6f) << c.azimuth;
        EXPECT_NEAR(g[1], c.right, 1e-6f) << c.azimuth;
    }
}

// A cube has four speakers on each face: whichever triangle of a face takes
// a direction, the power stays 1 and the direction is reproduced.
TEST(Vbap, SpeakersSharingAFaceStillPanCorrectly)
{
    std::vector<Vec3> cube;
    for (float x : {-1.0f, 1.0f})
        for (float y : {-1.0f, 1.0f})
            for (float z : {-1.0f, 1.0f})
                cube.push_back(unit(Vec3{x, y, z}));
    VbapLayout vbap;
    vbap.configure(cube.data(), 8, false);
    for (int azimuth = -180; azimuth < 180; azimuth += 13) {
        for (int elevation = -85; elevation <= 85; elevation += 17) {
            const Vec3 u = directionAt(azimuth, elevation);
            float g[8];
            vbap.gains(u, g);
            Vec3 sum;
            double p = 0.0;
            for (size_t c = 0; c < 8; ++c) {
                p += static_cast<double>(g[c]) * g[c];
                sum = Vec3{sum.x + g[c] * cube[c].x, sum.y + g[c] * cube[c].y,
                           sum.z + g[c] * cube[c].z};
            }
            EXPECT_NEAR(p, 1.0, 1e-6);
            const Vec3 got = unit(sum);
            EXPECT_NEAR(got.x * u.x + got.y * u.y + got.z * u.z, 1.0, 1e-6);
        }
    }
}

TEST(Vbap, DegenerateInputsStaySilentOrWhole)
{
    VbapLayout vbap;
    const Vec3 one = directionAt(40, 10);
    vbap.configure(&one, 1, false);
    float g = 0.0f;
    vbap.gains(directionAt(-120, -30), &g);
    EXPECT_EQ(g, 1.0f);  // one speaker plays everything
    vbap.gains(Vec3{}, &g);
    EXPECT_EQ(g, 0.0f);  // a sound on the listener has no direction

    // Straight above a ring: no azimuth to pan by, every speaker alike.
    const std::vector<Vec3> ring = ringSpeakers(4, 0.0);
    vbap.configure(ring.data(), 4, true);
    float four[4];
    vbap.gains(Vec3{0.0f, 1.0f, 0.0f}, four);
    for (float x : four)
        EXPECT_NEAR(x, 0.5f, 1e-6f);
}
