// A listener that turns its head, in passes of the main loop with real
// loopback UDP and a captured output: every panned mode takes a sound's
// direction in the listener's own frame, and the orientation glides.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/SpeakerLayouts.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

// RMS of each channel of the last block, relative to the loudest channel.
std::vector<double> relativeLevels(TestServer& t, int channels)
{
    // A block holds as many whole frames as fit in the block size.
    const size_t frames = static_cast<size_t>(t.blockSize() / channels);
    const auto& samples = t.output().samples();
    const std::vector<int16_t> block(samples.end() - static_cast<long>(frames) * channels,
                                     samples.end());
    std::vector<double> level(static_cast<size_t>(channels), 0.0);
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < level.size(); ++c)
            level[c] += std::pow(block[f * level.size() + c], 2.0);
    double loudest = 0.0;
    for (double& l : level) {
        l = std::sqrt(l / static_cast<double>(frames));
        loudest = std::max(loudest, l);
    }
    for (double& l : level)
        l = loudest > 0.0 ? l / loudest : 0.0;
    return level;
}

struct Rig {
    Rig(int32_t mode, std::vector<Vec3> speakers, float listenerfilter = 1.0f)
        : t([&] {
              TestServerOptions o;
              o.spatialization = mode;
              o.speakers = std::move(speakers);
              o.listenerfilter = listenerfilter;
              return o;
          }())
    {
        listener = t.createListener();
        tone = t.createSound("tone", listener);
        t.command("object", tone, "position", 0.0f, 0.0f, -5.0f);
        t.command("object", tone, "play");
        t.pass(30);  // the sound has glided into place
    }
    TestServer t;
    int32_t listener;
    int32_t tone;
};

void expectLevels(const std::vector<double>& got, const std::vector<double>& want,
                  const char* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t c = 0; c < want.size(); ++c)
        EXPECT_NEAR(got[c], want[c], 2e-3) << what << ", channel " << c;
}

} // namespace

// Turning the head 90 degrees to the right brings a sound straight ahead to
// the left: the left speaker in stereo, the two left speakers in quad, the
// speaker on the left in a ring.
TEST(HeadOrientation, TurningRightMovesWhatIsAheadToTheLeft)
{
    struct Case {
        const char* what;
        int32_t mode;
        std::vector<Vec3> speakers;
        std::vector<double> ahead, turned;
    };
    const Case cases[] = {
        {"stereo", kModeStereo, kStereoSpeakers, {1, 1}, {1, 0}},
        {"quad", kModeQuad, kQuadSpeakers, {1, 1, 0, 0}, {1, 0, 0, 1}},
        {"array, ring of 8", kModeArray, ringSpeakers(8, 0.0),
         {1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0}},
        {"array, dome", kModeArray, domeSpeakers(),
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Rig rig(c.mode, c.speakers);
        const int channels = static_cast<int>(c.ahead.size());
        expectLevels(relativeLevels(rig.t, channels), c.ahead, c.what);
        rig.t.command("listener", rig.listener, "orientation", -90.0f, 0.0f, 0.0f);
        rig.t.pass(2);
        expectLevels(relativeLevels(rig.t, channels), c.turned, c.what);
    }
}

// The orientation glides by the listener filter along the sphere: one pass
// after "orientation" -90 0 0 the head has turned 18 degrees, and the
// stereo law puts the sound 18 degrees to the left.
TEST(HeadOrientation, GlidesByTheListenerFilter)
{
    Rig rig(kModeStereo, kStereoSpeakers, 0.2f);
    rig.t.command("listener", rig.listener, "orientation", -90.0f, 0.0f, 0.0f);
    const double beta = -18.0 * M_PI / 180.0;
    const double a0 = -M_PI / 4.0, a1 = M_PI / 4.0;
    const double left = std::sqrt((a1 - beta) / (a1 - a0));
    const double right = std::sqrt((beta - a0) / (a1 - a0));
    expectLevels(relativeLevels(rig.t, 2), {1.0, right / left}, "one pass");
    rig.t.pass(60);
    expectLevels(relativeLevels(rig.t, 2), {1.0, 0.0}, "settled");
}

// Lifting the nose 90 degrees puts a sound above the head straight ahead.
TEST(HeadOrientation, PitchAndRollTurnTheArrayToo)
{
    Rig rig(kModeArray, domeSpeakers());
    rig.t.command("object", rig.tone, "position", 0.0f, 5.0f, 0.0f);
    rig.t.pass(30);
    std::vector<double> top(13, 0.0);
    top[12] = 1.0;
    expectLevels(relativeLevels(rig.t, 13), top, "overhead");
    rig.t.command("listener", rig.listener, "orientation", 0.0f, 90.0f, 0.0f);
    rig.t.pass(2);
    std::vector<double> front(13, 0.0);
    front[0] = 1.0;
    expectLevels(relativeLevels(rig.t, 13), front, "nose up");
    // Tilted to the right, a sound at the right is overhead.
    rig.t.command("object", rig.tone, "position", 5.0f, 0.0f, 0.0f);
    rig.t.command("listener", rig.listener, "orientation", 0.0f, 0.0f, 90.0f);
    rig.t.pass(30);
    expectLevels(relativeLevels(rig.t, 13), top, "tilted right");
}

// Angles that are not finite leave the orientation as it was.
TEST(HeadOrientation, NonFiniteAnglesAreIgnored)
{
    Rig rig(kModeStereo, kStereoSpeakers);
    rig.t.command("listener", rig.listener, "orientation", -90.0f, NAN, 0.0f);
    rig.t.pass(2);
    expectLevels(relativeLevels(rig.t, 2), {1, 1}, "after NaN");
}
