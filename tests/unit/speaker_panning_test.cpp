// Speaker gains: the square-root law in stereo, the cosine law in quad, the
// spread of a negative distance, and the cases without a defined gain.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "spatial/Listener.h"
#include "spatial/Renderer.h"
#include "spatial/SpeakerPanning.h"
#include "tests/support/SpeakerLayouts.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

// The square root of one half is the gain of each speaker when a sound is midway between two of
// them.
constexpr float kHalfRoot = 0.70710678f;

// A listener at the origin with its directions toward the given speakers.
struct Rig {
    // Every speaker position is written into the settings before the listener is built, and the
    // listener is given the address of those settings.
    Rig(int32_t mode, const std::vector<Vec3>& speakers)
    {
        settings.spatialization = mode;
        settings.speakerCount = static_cast<int32_t>(speakers.size());
        for (size_t i = 0; i < speakers.size(); ++i)
            settings.speakers[i].position = speakers[i];
        listener = std::make_unique<Listener>(1, 0u, &settings);
    }

    // The input is filled from the listener at the origin, which was never moved, with the default
    // orientation and no directionAngles. By default, one gain is returned per channel of the
    // mode; a positive channels argument overrides the count.
    std::vector<float> gains(Vec3 sound, float distance = 0.0f, int channels = 0) const
    {
        PanningInput in;
        in.spatialization = settings.spatialization;
        in.speakerCount = settings.speakerCount;
        in.directions = listener->directions.data();
        in.hasListener = true;
        in.listenerPosition = listener->smoothedPosition;
        in.soundPosition = sound;
        in.distance = distance;
        std::vector<float> g;
        // Passing channels = 0 means "as many channels as the mode has".
        const int count = channels > 0 ? channels : channelsForMode(settings.spatialization);
        for (int c = 0; c < count; ++c)
            g.push_back(speakerGain(in, c));
        return g;
    }

    SpatialSettings settings;
    std::unique_ptr<Listener> listener;
};

void expectGains(const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    // A tolerance of 2e-6 allows only float rounding.
    for (size_t c = 0; c < expected.size(); ++c)
        EXPECT_NEAR(actual[c], expected[c], 2e-6f) << "channel " << c;
}

// A position 5 units away at lateral angle `beta`, in front.
Vec3 atLateralAngle(double beta)
{
    // Beta = 0 points straight ahead along -z, and positive beta turns toward +x. For example,
    // beta = pi/4 gives (3.536, 0, -3.536).
    return Vec3{static_cast<float>(5.0 * std::sin(beta)), 0.0f,
                static_cast<float>(-5.0 * std::cos(beta))};
}

} // namespace

TEST(SpeakerPanning, StereoSquareRootLaw)
{
    const Rig rig(kModeStereo, kStereoSpeakers);
    struct Case {
        const char* what;
        Vec3 sound;
        std::vector<float> gains;
    };
    // "Behind" has a lateral angle of 0, just as "in front" does, so it gets the same equal split.
    // A sound on the listener has no direction and gets no gain at all.
    const Case cases[] = {
        {"in front, between the speakers", {0, 0, -5}, {kHalfRoot, kHalfRoot}},
        {"behind: front and back alike", {0, 0, 5}, {kHalfRoot, kHalfRoot}},
        {"beyond the left speaker", {-10, 0, -5}, {1, 0}},
        {"fully left", {-10, 0, 0}, {1, 0}},
        {"fully right", {10, 0, 0}, {0, 1}},
        {"high above, on the +x side by a zero x", {0, 10, -0.01f}, {0, 1}},
        {"on the listener", {0, 0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectGains(rig.gains(c.sound), c.gains);
    }
}

TEST(SpeakerPanning, StereoKeepsConstantPowerBetweenTheSpeakers)
{
    const Rig rig(kModeStereo, kStereoSpeakers);
    for (double beta : {-0.7, -0.4, -0.1, 0.2, 0.5, 0.75}) {
        // Every beta in the list lies between -pi/4 and pi/4, which is between the two speakers.
        const std::vector<float> g = rig.gains(atLateralAngle(beta));
        // For example, at beta = 0.5 the share of channel 1 is (0.5 + 0.785) / 1.571 = 0.818, so
        // g[1] = 0.904 and g[0] = 0.426, and their squares sum to 1.
        EXPECT_NEAR(g[0] * g[0] + g[1] * g[1], 1.0f, 1e-6f) << beta;
        // Channel 1's share grows linearly with the angle.
        EXPECT_NEAR(g[1] * g[1], (beta + M_PI / 4) / (M_PI / 2), 1e-6) << beta;
    }
}

TEST(SpeakerPanning, NegativeDistanceSpreadsOverAllSpeakers)
{
    const Rig rig(kModeStereo, kStereoSpeakers);
    // Channel 0 gets 0.2 at this angle: (pi/4 - beta) / (pi/2) = 0.04.
    const Vec3 sound = atLateralAngle(M_PI / 4 - 0.04 * M_PI / 2);
    // Without a spread, the square-root law gives sqrt(0.04) = 0.2 and sqrt(0.96).
    expectGains(rig.gains(sound), {0.2f, std::sqrt(0.96f)});
    // Every expected value here fits g + |d| (1 - g). With d = -0.5, 0.2 becomes 0.2 + 0.5 * 0.8 =
    // 0.6.
    expectGains(rig.gains(sound, -0.5f), {0.6f, 0.5f + 0.5f * std::sqrt(0.96f)});
    // Fully right gives gains {0, 1}, and a spread of 0.5 lifts only channel 0, to 0.5.
    expectGains(rig.gains({10, 0, 0}, -0.5f), {0.5f, 1.0f});
    // At d = -1 every gain becomes 1, even on the listener, where the unspread gain is 0.
    for (Vec3 anywhere : {Vec3{10, 0, 0}, Vec3{0, 0, 5}, Vec3{0, 0, 0}})
        expectGains(rig.gains(anywhere, -1.0f), {1, 1});
    // Beyond -1 the gains exceed 1: no clamp after the spread.
    expectGains(rig.gains({10, 0, 0}, -2.0f), {2, 1});
}

TEST(SpeakerPanning, WithoutSpeakersEverySoundIsSilentUnlessSpread)
{
    for (int32_t mode : {kModeStereo, kModeQuad}) {
        SCOPED_TRACE(mode);
        const Rig rig(mode, {});
        const int channels = channelsForMode(mode);
        // With no speakers and no spread, every channel of both modes gets 0.
        expectGains(rig.gains({-3, 0, -3}), std::vector<float>(static_cast<size_t>(channels), 0));
        // A full spread still gives 1 on every channel, even with no speakers to pan between.
        expectGains(rig.gains({-3, 0, -3}, -1.0f),
                    std::vector<float>(static_cast<size_t>(channels), 1));
    }
}

TEST(SpeakerPanning, StereoWithOneSpeakerPlaysFromItAlone)
{
    // Only one speaker is given, so channel 1 has no speaker.
    const Rig rig(kModeStereo, {{-1, 0, -1}});
    expectGains(rig.gains({10, 0, 0}), {1, 0});
    // A sound behind and to the left also plays from the single speaker alone.
    expectGains(rig.gains({-10, 0, 5}), {1, 0});
}

TEST(SpeakerPanning, QuadCosineLaw)
{
    struct Case {
        const char* what;
        std::vector<Vec3> speakers;
        Vec3 sound;
        std::vector<float> gains;
    };
    // This is the gain of each of the two front speakers for a sound midway between them.
    const float between = (1.0f + std::sqrt(2.0f)) / 4.0f;  // 0.6036
    const Case cases[] = {
        {"at speaker 0", kQuadSpeakers, {-3, 0, -3}, {0.75f, 0, 0, 0}},
        {"between speakers 0 and 1", kQuadSpeakers, {0, 0, -4}, {between, between, 0, 0}},
        {"straight above: every cosine is 0", kQuadSpeakers, {0, 5, 0}, {0, 0, 0, 0}},
        {"almost above, a little right", kQuadSpeakers, {0.01f, 5, 0}, {0, 0.2507f, 0.2507f, 0}},
        {"five speakers: 3-D, divided by 5",
         {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}, {0, 0, -1}},
         {-2, 0, -2},
         {0.6f, 0.2f, 0, 0.2f}},
        {"five speakers: height counts in full",
         {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}, {0, 1, 0}},
         {0, 5, 0},
         {0.2f, 0.2f, 0.2f, 0.2f}},
        {"three speakers: channel 3 has none", {{-1, 0, -1}, {1, 0, -1}, {0, 0, 1}},
         {0, 0, 4}, {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own speaker list, so a fresh Rig is built per case.
        const Rig rig(kModeQuad, c.speakers);
        const std::vector<float> g = rig.gains(c.sound);
        ASSERT_EQ(g.size(), c.gains.size());
        for (size_t i = 0; i < g.size(); ++i)
            EXPECT_NEAR(g[i], c.gains[i], 1e-4f) << "channel " << i;
    }
}

TEST(SpeakerPanning, CosineRoundedPastOneCountsAsAnExactMatch)
{
    // The rounded unit vectors toward these points have a dot product with
    // themselves just above 1, where the arccosine has no value.
    const Rig four(kModeQuad, {{-9, 0, -8}, {9, 0, -8}, {9, 0, 8}, {-9, 0, 8}});
    // The gain equals the 0.75 of an exact match in four-speaker quad.
    EXPECT_NEAR(four.gains({-9, 0, -8})[0], 0.75f, 1e-6f);
    const Rig five(kModeQuad, {{-5, -5, -3}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}, {0, 1, 0}});
    // With five speakers, an exact match gets 0.6.
    EXPECT_NEAR(five.gains({-5, -5, -3})[0], 0.6f, 1e-6f);
}

TEST(SpeakerPanning, StereoSpeakersWithoutAnOrderGiveSilenceNotNan)
{
    struct Case {
        const char* what;
        std::vector<Vec3> speakers;
        Vec3 sound;
    };
    const Case cases[] = {
        {"both speakers at one lateral angle, the sound there too",
         {{-1, 0, -1}, {-1, 0, 1}}, {-2, 0, -2}},
        {"speakers in the wrong order", {{1, 0, -1}, {-1, 0, -1}}, {-10, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rig rig(kModeStereo, c.speakers);
        // A NaN gain fails both the lower and the upper bound, so these two checks catch NaN as
        // well as values out of range.
        for (float g : rig.gains(c.sound)) {
            EXPECT_GE(g, 0.0f);
            EXPECT_LE(g, 1.0f);
        }
        // A full spread overrides the unordered layout and still gives 1 on each channel.
        expectGains(rig.gains(c.sound, -1.0f), {1, 1});
    }
    const Rig same(kModeStereo, {{-1, 0, -1}, {-1, 0, 1}});
    // When both speakers and the sound share one lateral angle, the result is exact silence rather
    // than any other value in range.
    expectGains(same.gains({-2, 0, -2}), {0, 0});
}

TEST(SpeakerPanning, MissingListenerGivesZeroBeforeTheSpread)
{
    PanningInput in;
    in.spatialization = kModeStereo;
    in.speakerCount = 2;
    // hasListener, directions and distance keep the defaults of PanningInput.
    in.soundPosition = Vec3{-3, 0, -3};
    EXPECT_EQ(speakerGain(in, 0), 0.0f);
    in.distance = -0.5f;
    // With no listener the panned gain is 0, and a spread of 0.5 lifts it to 0 + 0.5 * (1 - 0) =
    // 0.5.
    EXPECT_EQ(speakerGain(in, 0), 0.5f);
}

TEST(SpeakerPanning, LateralAngle)
{
    EXPECT_DOUBLE_EQ(lateralAngle(Vec3{0, 0, -1}), 0.0);
    // Straight behind gives 0, just like straight ahead, so front and back are not told apart.
    EXPECT_DOUBLE_EQ(lateralAngle(Vec3{0, 0, 1}), 0.0);
    EXPECT_DOUBLE_EQ(lateralAngle(Vec3{1, 0, 0}), M_PI / 2);
    EXPECT_DOUBLE_EQ(lateralAngle(Vec3{-1, 0, 0}), -M_PI / 2);
    // Behind and to the left gives -pi/4, the mirror of the same angle in front.
    EXPECT_NEAR(lateralAngle(Vec3{-kHalfRoot, 0, kHalfRoot}), -M_PI / 4, 1e-7);
    EXPECT_GT(lateralAngle(Vec3{-0.0f, 0.5f, 0.5f}), 0.0);  // x = -0 counts as +x
}

// Mode hrtf without a set pans between virtual speakers at -30 and +30
// degrees, whatever speakers the configuration names and the listener keeps
// the directions of.
TEST(SpeakerPanning, VirtualStereoPansBetweenItsOwnSpeakers)
{
    // The configured speakers are both to the right, which is far from plus and minus 30 degrees,
    // so a pan between them would give other gains.
    Rig rig(kModeHrtf, {{1, 0, -1}, {3, 0, -1}});
    // The set path does not exist, so no set is loaded.
    rig.settings.hrtf = "/nonexistent/set.sofa";
    const std::unique_ptr<Renderer> renderer = makeRenderer(rig.settings, 8);
    SoundPlacement placement;
    placement.gain = 1.0f;
    placement.listener = rig.listener.get();
    PanningInput& in = placement.panning;
    in.spatialization = kModeHrtf;
    in.speakerCount = 2;
    in.directions = rig.listener->directions.data();
    in.directionAngles = rig.listener->directionAngles.data();
    in.hasListener = true;
    in.soundPosition = atLateralAngle(20.0 * M_PI / 180.0);
    // Four mono samples at 10000 are added into a bus that holds two interleaved channels per
    // frame.
    const float mono[4] = {10000.0f, 10000.0f, 10000.0f, 10000.0f};
    int32_t bus[8] = {};
    // The checks below read only the first frame of the bus, channels 0 and 1.
    renderer->add(placement, mono, 4, bus);
    // The square-root law at 20 degrees between -30 and +30.
    EXPECT_NEAR(bus[0], 10000.0 * std::sqrt(10.0 / 60.0), 1.0);
    // The right share is (20 + 30) / 60, so 10000 * sqrt(5/6) = 9129. The left share gives 10000 *
    // sqrt(1/6) = 4082.
    EXPECT_NEAR(bus[1], 10000.0 * std::sqrt(50.0 / 60.0), 1.0);
}

// The stereo and quad renderers keep each slot's gains while the sound, its
// listener and its distance stay as they were: a block after any of them
// changes sounds as a renderer that never saw the slot renders it.
TEST(SpeakerPanning, KeptGainsFollowEveryChange)
{
    for (int32_t mode : {kModeStereo, kModeQuad}) {
        SCOPED_TRACE(mode);
        Rig rig(mode, mode == kModeStereo ? std::vector<Vec3>{{-1, 0, -1}, {1, 0, -1}}
                                          : std::vector<Vec3>{{-1, 0, -1}, {1, 0, -1},
                                                              {1, 0, 1}, {-1, 0, 1}});
        // Without this, a moved listener would reach its new position over several blocks and the
        // steps would not be compared at their settled state.
        rig.settings.listenerfilter = 1.0f;  // the listener is where it is told at once
        // This renderer is used for every step, so it carries each slot's gains from one step to
        // the next.
        const std::unique_ptr<Renderer> kept = makeRenderer(rig.settings, 16);
        const auto placementNow = [&](Vec3 sound, float distance, bool withListener) {
            SoundPlacement p;
            p.gain = 0.8f;
            // Every step uses slot 7, so the kept renderer sees the same slot each time.
            p.slot = 7;
            // Without a listener, hasListener and the direction pointers keep their defaults.
            p.listener = withListener ? rig.listener.get() : nullptr;
            PanningInput& in = p.panning;
            in.spatialization = mode;
            in.speakerCount = rig.settings.speakerCount;
            in.soundPosition = sound;
            in.distance = distance;
            if (withListener) {
                in.hasListener = true;
                in.directions = rig.listener->directions.data();
                in.directionAngles = rig.listener->directionAngles.data();
                in.listenerPosition = rig.listener->smoothedPosition;
                in.orientation = rig.listener->smoothedOrientation;
            }
            return p;
        };
        struct Step {
            const char* change;
            Vec3 sound;
            float distance;
            bool withListener;
            Vec3 listenerAt;
            float yaw;
        };
        // Each step changes one thing from the step before it. The last step returns to the first
        // state, so gains kept from an earlier step must not be reused.
        const Step steps[] = {
            {"first block", {-3, 0, -2}, 3.0f, true, {0, 0, 0}, 0.0f},
            {"nothing", {-3, 0, -2}, 3.0f, true, {0, 0, 0}, 0.0f},
            {"the sound moves", {2, 0, -3}, 3.0f, true, {0, 0, 0}, 0.0f},
            {"the listener moves", {2, 0, -3}, 3.0f, true, {3, 0, 0}, 0.0f},
            {"the listener turns", {2, 0, -3}, 3.0f, true, {3, 0, 0}, 60.0f},
            {"the distance spreads it", {2, 0, -3}, -0.5f, true, {3, 0, 0}, 60.0f},
            {"the listener is gone", {2, 0, -3}, -0.5f, false, {3, 0, 0}, 60.0f},
            {"all as at first", {-3, 0, -2}, 3.0f, true, {0, 0, 0}, 0.0f},
        };
        const std::vector<float> mono(8, 20000.0f);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.change);
            rig.listener->setPosition(step.listenerAt.x, step.listenerAt.y, step.listenerAt.z);
            rig.listener->setOrientation(step.yaw, 0.0f, 0.0f);
            // updateListener runs after both setters so that the smoothed position and orientation
            // read below include this step's changes.
            rig.listener->updateListener();
            const SoundPlacement p = placementNow(step.sound, step.distance, step.withListener);
            // Both buses are zeroed and sized for 8 frames of up to 4 channels, which is enough
            // for quad.
            std::vector<int32_t> bus(8 * 4);
            std::vector<int32_t> fresh(8 * 4);
            kept->add(p, mono.data(), 8, bus.data());
            // A new renderer is made for every step, so it has no kept gains to compare against.
            makeRenderer(rig.settings, 16)->add(p, mono.data(), 8, fresh.data());
            // The comparison of the int32 samples must be exact, not near.
            EXPECT_EQ(bus, fresh);
        }
    }
}
