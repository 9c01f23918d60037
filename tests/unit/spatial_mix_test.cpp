// Spatialized sound through whole passes of an in-process server: a client
// creates listeners and sounds over loopback UDP and places them; the
// captured output shows where each sound plays and how loud.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "tests/support/CountingAllocator.h"
#include "tests/support/TestServer.h"
#include "tests/support/SpeakerLayouts.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {


// Only the spatialization mode and the speaker list are set here, so every other server option
// keeps its default.
TestServer serverFor(int32_t mode, const std::vector<Vec3>& speakers)
{
    TestServerOptions options;
    options.spatialization = mode;
    options.speakers = speakers;
    return TestServer(options);
}

// Peak level of each channel in the last block, as a fraction of full scale.
std::vector<double> channelPeaks(TestServer& t)
{
    // The block is interleaved by channel, so sample i belongs to channel i % channels; in stereo,
    // even indices are the left channel and odd indices the right.
    const int channels = t.settings.outputChannels;
    const std::vector<int16_t> block = t.output().lastBlock(static_cast<size_t>(t.blockSize()));
    std::vector<double> peaks(static_cast<size_t>(channels), 0.0);
    for (size_t i = 0; i < block.size(); ++i) {
        double& peak = peaks[i % static_cast<size_t>(channels)];
        // std::abs promotes the int16_t to int, so -32768 gives 32768 without overflow and a peak
        // of exactly 1.0. The largest positive sample, 32767, stays just under 1.0.
        peak = std::max(peak, std::abs(block[i]) / 32768.0);
    }
    return peaks;
}

void expectPeaks(TestServer& t, const std::vector<double>& expected)
{
    const std::vector<double> peaks = channelPeaks(t);
    // In a void helper, ASSERT_EQ only returns from the helper. A channel-count mismatch is
    // reported and the per-channel checks are skipped, but the calling test goes on.
    ASSERT_EQ(peaks.size(), expected.size());
    // A tolerance of 0.003 of full scale is about 98 sample steps (0.003 * 32768).
    for (size_t c = 0; c < expected.size(); ++c)
        EXPECT_NEAR(peaks[c], expected[c], 0.003) << "channel " << c;
}

} // namespace

TEST(SpatialMix, StereoToneGlidesFromLeftToCentreToRight)
{
    TestServer t = serverFor(kModeStereo, kStereoSpeakers);
    const int32_t listener = t.createListener();
    const int32_t tone = t.createSound("tone", listener);
    // The tone starts playing once, before the loop, and keeps playing while each step only moves
    // it.
    t.command("object", tone, "play");
    struct Step {
        Vec3 position;
        std::vector<double> peaks;
    };
    // A pair of 0.7071 is the square root of one half on each channel, which is the equal split
    // for a sound midway between the speakers.
    const Step steps[] = {
        {{-10, 0, -5}, {1.0, 0.0}},
        {{0, 0, -5}, {0.7071, 0.7071}},
        {{10, 0, -5}, {0.0, 1.0}},
        {{0, 0, 5}, {0.7071, 0.7071}},  // behind sounds as in front
    };
    for (const Step& s : steps) {
        // Each step is traced by its x alone, so the front and behind steps, which both have x =
        // 0, carry the same trace label.
        SCOPED_TRACE(s.position.x);
        t.command("object", tone, "position", s.position.x, s.position.y, s.position.z);
        // After 80 passes, 0.8^80 is about 1.8e-8 of the distance still to go, far below the 0.003
        // tolerance. Each step is therefore checked at its final position.
        t.pass(80);  // 0.8^80 of the way is left
        expectPeaks(t, s.peaks);
    }
}

TEST(SpatialMix, ASoundMovesOnlyAFifthOfTheWayPerBlock)
{
    TestServer t = serverFor(kModeStereo, kStereoSpeakers);
    const int32_t tone = t.createSound("tone", t.createListener());
    // The position is set before play, so the smoothing toward (10, 0, -5) starts at the first
    // block that sounds.
    t.command("object", tone, "position", 10.0f, 0.0f, -5.0f);
    t.command("object", tone, "play");
    // First block at (2, 0, -1): lateral angle atan(2) = 1.107, beyond the
    // right speaker.
    expectPeaks(t, {0.0, 1.0});
    // The lateral angle is atan(-0.4 / 1.8) = -0.2187. The left share is (pi/4 + 0.2187) / (pi/2)
    // = 0.639, which gives peaks of sqrt(0.639) = 0.7995 on the left and sqrt(0.361) = 0.6007 on
    // the right.
    t.command("object", tone, "position", -10.0f, 0.0f, -5.0f);
    // Now (-0.4, 0, -1.8) = 0.8 (2, 0, -1) + 0.2 (-10, 0, -5): lateral
    // angle -0.2187, between the speakers, a share of 0.639 to the left.
    expectPeaks(t, {0.7995, 0.6007});
}

TEST(SpatialMix, EachListenersSoundsArePannedFromThatListener)
{
    TestServerOptions options;
    options.spatialization = kModeStereo;
    options.speakers = kStereoSpeakers;
    // The filters are 1.0 so that listeners and sounds reach their set positions at once; one pass
    // per check is then enough.
    options.listenerfilter = 1.0f;
    options.soundfilter = 1.0f;
    TestServer t(options);
    const int32_t near = t.createListener();
    const int32_t far = t.createListener();
    // Only the far listener is moved. The speaker positions do not move with it, so they are seen
    // from x = 100.
    t.command("listener", far, "position", 100.0f, 0.0f, 0.0f);
    const int32_t nearTone = t.createSound("tone", near);
    const int32_t farTone = t.createSound("tone", far);
    // Each tone straight ahead of its own listener.
    t.command("object", nearTone, "position", 0.0f, 0.0f, -5.0f);
    // The far tone sits 5 units ahead of its own listener at x = 100.
    t.command("object", farTone, "position", 100.0f, 0.0f, -5.0f);

    t.command("object", nearTone, "play");
    // Only the near tone plays in this block, so the peaks come from it alone.
    t.pass();
    expectPeaks(t, {0.7071, 0.7071});
    // From (100, 0, 0) both speakers lie far to the left; a sound ahead is
    // to the right of both and plays from the right speaker alone.
    t.command("object", nearTone, "stop");
    // The near tone was stopped first, so this block holds only the far tone.
    t.command("object", farTone, "play");
    t.pass();
    expectPeaks(t, {0.0, 1.0});
}

TEST(SpatialMix, NegativeDistanceSpreadsAndMonoAndQuadPlaceToo)
{
    {
        TestServer t = serverFor(kModeStereo, kStereoSpeakers);
        const int32_t tone = t.createSound("tone", t.createListener());
        t.command("object", tone, "position", 10.0f, 0.0f, 0.0f);
        // A distance of -1 spreads the sound over every speaker at full gain, whatever its
        // direction. The sound at (10, 0, 0), fully right, therefore peaks at 1.0 on both
        // channels.
        t.command("object", tone, "distance", -1.0f);
        t.command("object", tone, "play");
        t.pass(40);
        expectPeaks(t, {1.0, 1.0});
    }
    {
        TestServer t = serverFor(kModeQuad, kQuadSpeakers);
        const int32_t tone = t.createSound("tone", t.createListener());
        t.command("object", tone, "position", -3.0f, 0.0f, -3.0f);
        t.command("object", tone, "play");
        t.pass(60);
        // The sound lies in the direction of the first quad speaker, which gets 0.75 and no other
        // speaker gets anything; this matches the single-speaker gain checked in
        // speaker_panning_test.cpp.
        expectPeaks(t, {0.75, 0.0, 0.0, 0.0});
        t.command("object", tone, "position", 0.0f, 0.0f, -4.0f);
        t.pass(60);
        // Straight ahead lies midway between speakers 0 and 1, each of which gets (1 + sqrt 2) / 4
        // = 0.6036.
        expectPeaks(t, {0.6036, 0.6036, 0.0, 0.0});
    }
    {
        // Mode none with no speakers gives a single output channel, so there is one peak.
        TestServer t = serverFor(kModeNone, {});
        const int32_t tone = t.createSound("tone", t.createListener());
        t.command("object", tone, "attenuation", 1);
        // (3, 0, -4) is 5 units from the listener at the origin, and with attenuation 1 the
        // expected peak is half of full scale.
        t.command("object", tone, "position", 3.0f, 0.0f, -4.0f);
        t.command("object", tone, "play");
        t.pass(80);
        expectPeaks(t, {0.5});
    }
}

TEST(SpatialMix, WithoutSpeakersStereoIsSilent)
{
    TestServer t = serverFor(kModeStereo, {});
    const int32_t listener = t.createListener();
    const int32_t tone = t.createSound("tone", listener);
    // The noise keeps its default position; it is silent along with the placed tone.
    const int32_t noise = t.createSound("whitenoise", listener);
    t.command("object", tone, "position", -3.0f, 0.0f, -3.0f);
    t.command("object", tone, "play");
    t.command("object", noise, "play");
    // With no speakers, every channel stays silent even when no direction is defined.
    t.pass(5);
    expectPeaks(t, {0.0, 0.0});
}

TEST(SpatialMix, PassesAllocateNothingInAnyLayout)
{
    struct Layout {
        int32_t mode;
        std::vector<Vec3> speakers;
    };
    // Each of the three spatialization modes is checked with its matching speaker list.
    const Layout layouts[] = {{kModeNone, {}}, {kModeStereo, kStereoSpeakers}, {kModeQuad, kQuadSpeakers}};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.mode);
        TestServer t = serverFor(layout.mode, layout.speakers);
        // Reserving room for the captured output beforehand means that appending 200 passes of
        // output needs no allocation inside the counted window.
        t.output().reserve(1 << 20);
        const int32_t listener = t.createListener();
        const int32_t tone = t.createSound("tone", listener);
        const int32_t slow = t.createSound("tone", listener);  // in its first period
        const int32_t odd = t.createSound("tone", listener);   // off the fast path
        const int32_t noise = t.createSound("whitenoise", listener);
        t.command("object", slow, "frequency", 0.5f);
        // With frequency 1e30 the sound leaves the fast path, so that branch is counted too.
        t.command("object", odd, "frequency", 1e30f);
        // Attenuation 2 and a position off the axis make the noise go through distance and panning
        // work as well.
        t.command("object", noise, "attenuation", 2);
        t.command("object", noise, "position", 1.0f, 0.0f, -3.0f);
        for (int32_t sound : {tone, slow, odd, noise})
            t.command("object", sound, "play");
        // allocationsDuring counts the allocations made inside the lambda. All four sounds play
        // through 200 passes, and the expected count is zero in every layout.
        EXPECT_EQ(allocationsDuring([&] { t.pass(200); }), 0);
    }
}
