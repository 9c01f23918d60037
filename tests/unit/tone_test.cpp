// The sine tone: its phase, continuation across stop and play, frequency
// changes, long runs, saturation, the fast sine, and block rendering
// compared sample for sample with a per-frame evaluation of every gain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "server/dorvuDB.h"
#include "sounds/SampleConversion.h"
#include "sounds/Tone.h"
#include "sounds/SourceKernels.h"
#include "spatial/Listener.h"
#include "tests/support/SoundRig.h"
#include "tests/support/SpeakerLayouts.h"
#include "tests/support/ToneReference.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

constexpr int32_t kBlock = 1024;
constexpr long double kPiLong = 3.141592653589793238462643383279502884L;

// One playing tone for the listener of a SoundRig.
struct ToneRig : SoundRig {
    explicit ToneRig(int32_t mode = kModeNone, const std::vector<Vec3>& speakers = {})
        : SoundRig(mode, speakers), tone(&addPlaying<Tone>())
    {
    }

    std::vector<int16_t> renderBlock()
    {
        return mixBlock();
    }

    Tone* tone;
};

// sin(2 pi f n / rate) with the whole cycles taken off exactly.
double referenceSine(float frequency, uint32_t n, int32_t rate)
{
    const long double cycles = static_cast<long double>(frequency) * n / rate;
    return static_cast<double>(std::sin(2.0L * kPiLong * (cycles - std::trunc(cycles))));
}

// Largest |sample - 32768 sin| over a mono block rendered at amplitude 1.
double worstError(const std::vector<int16_t>& block, float frequency, uint32_t first)
{
    double worst = 0.0;
    for (size_t i = 0; i < block.size(); ++i) {
        const uint32_t n = first + static_cast<uint32_t>(i);
        const double exact = 32768.0 * referenceSine(frequency, n, 22050);
        worst = std::max(worst, std::fabs(block[i] - exact));
    }
    return worst;
}


} // namespace

TEST(Tone, FirstFrameIsZeroAndTheSineRunsAtItsFrequency)
{
    ToneRig rig;
    const std::vector<int16_t> block = rig.renderBlock();
    EXPECT_EQ(block[0], 0);
    EXPECT_LE(worstError(block, 1000.0f, 0), 1.0);
    EXPECT_EQ(rig.tone->frameCounter(), 1024u);
}

// The phase of a frame is the exact fraction of the cycles completed, in
// 64-bit fixed point, whatever the frequency and however late the frame.
TEST(Tone, PhaseIsTheFractionOfTheCyclesCompleted)
{
    struct Exact {
        float frequency;
        uint32_t n;
        int32_t rate;
        uint64_t phase;
    };
    const Exact exact[] = {
        {1000.0f, 22050, 22050, 0},                     // whole cycles
        {0.5f, 1, 2, uint64_t{1} << 62},                // a quarter
        {3.0f, 1, 4, uint64_t{3} << 62},
        {-1.0f, 1, 4, uint64_t{3} << 62},               // backwards: -1/4 is 3/4
        {5512.5f, 3, 22050, uint64_t{3} << 62},
        {0.0f, 12345, 22050, 0},
        {1000.0f, 0, 22050, 0},
        {1e30f, 1, 22050, Tone::phaseOf(1e30f, 1, 22050)},  // only that it returns
        {INFINITY, 7, 22050, 0},                        // not finite: silence
        {NAN, 7, 22050, 0},
        {440.0f, 100, 0, 0},                            // no rate: silence
    };
    for (const Exact& c : exact)
        EXPECT_EQ(Tone::phaseOf(c.frequency, c.n, c.rate), c.phase)
            << c.frequency << " Hz, frame " << c.n << ", rate " << c.rate;

    for (float frequency : {1000.0f, 441.0f, -3000.0f, 12345.678f, 30000.0f, 1e-3f, 2.5e6f}) {
        for (uint32_t n : {1u, 23u, 65537u, 1u << 31, 4294967295u}) {
            for (int32_t rate : {22050, 44100, 8000}) {
                const long double cycles = static_cast<long double>(frequency) * n / rate;
                long double fraction = cycles - std::floor(cycles);
                const long double fixed =
                    static_cast<long double>(Tone::phaseOf(frequency, n, rate)) / 18446744073709551616.0L;
                long double error = std::fabs(fixed - fraction);
                error = std::min(error, 1.0L - error);  // 0.999... and 0 are neighbours
                // The long double reference itself is good to about 2^-64
                // times the cycles.
                EXPECT_LT(error, 1e-15L + std::fabs(cycles) * 1.1e-19L)
                    << frequency << " Hz, frame " << n << ", rate " << rate;
            }
        }
    }
}

TEST(Tone, AfterTwoToTheThirtyOneFramesTheToneIsAsCleanAsAtTheStart)
{
    ToneRig rig;
    const double atStart = worstError(rig.renderBlock(), 1000.0f, 0);
    const uint32_t late = 1u << 31;
    rig.tone->setFrameCounter(late);
    const double afterwards = worstError(rig.renderBlock(), 1000.0f, late);
    EXPECT_LE(atStart, 1.02);
    EXPECT_LE(afterwards, 1.02);
    // The unreduced phase rounded to single precision is off by tens of
    // radians there: the tone would be noise.
    const auto unreduced = static_cast<float>(2.0 * 3.141592653589793 * 1000.0 * late / 22050);
    const double error =
        std::sin(static_cast<double>(unreduced)) - referenceSine(1000.0f, late, 22050);
    EXPECT_GT(std::fabs(error), 0.01);
}

TEST(Tone, CounterWrapsModuloTwoToTheThirtyTwo)
{
    ToneRig rig;
    rig.tone->setFrequency(1003.0f);
    const uint32_t first = 4294967295u - 499u;  // the block crosses the wrap
    rig.tone->setFrameCounter(first);
    const std::vector<int16_t> block = rig.renderBlock();
    EXPECT_LE(worstError(block, 1003.0f, first), 1.02);
    EXPECT_EQ(block[500], 0) << "frame 2^32 is frame 0 again";
    EXPECT_EQ(rig.tone->frameCounter(), first + 1024u);
}

TEST(Tone, StopAndPlayContinueTheSineWhereItStopped)
{
    ToneRig continuous;
    const std::vector<int16_t> a1 = continuous.renderBlock();
    const std::vector<int16_t> a2 = continuous.renderBlock();

    ToneRig paused;
    const std::vector<int16_t> b1 = paused.renderBlock();
    paused.tone->stop();
    for (int i = 0; i < 5; ++i)
        paused.db.mix();  // not playing: not rendered
    EXPECT_EQ(paused.tone->frameCounter(), 1024u);
    paused.tone->pause();
    paused.tone->play();
    const std::vector<int16_t> b2 = paused.renderBlock();
    EXPECT_EQ(a1, b1);
    EXPECT_EQ(a2, b2);
    EXPECT_EQ(paused.tone->frameCounter(), 2048u);
}

TEST(Tone, FrequencyChangeTakesEffectAtTheCurrentCounter)
{
    ToneRig rig;
    rig.renderBlock();
    rig.tone->setFrequency(500.0f);
    const std::vector<int16_t> block = rig.renderBlock();
    EXPECT_LE(worstError(block, 500.0f, 1024), 1.02);
    // Zero gives silence, a negative frequency the inverted sine.
    rig.tone->setFrequency(0.0f);
    for (int16_t v : rig.renderBlock())
        EXPECT_EQ(v, 0);
    ToneRig up;
    ToneRig down;
    down.tone->setFrequency(-1000.0f);
    const std::vector<int16_t> u = up.renderBlock();
    const std::vector<int16_t> d = down.renderBlock();
    for (size_t i = 0; i < u.size(); ++i)
        EXPECT_LE(std::abs(u[i] + d[i]), 1) << i;
}

TEST(Tone, FullScaleSaturatesInsteadOfWrapping)
{
    // A quarter of the rate: frame 1 sits on the crest, where the sine
    // rounds to exactly 1 and the value to 32768.
    ToneRig rig;
    rig.tone->setFrequency(5512.5f);
    const std::vector<int16_t> block = rig.renderBlock();
    EXPECT_EQ(block[1], 32767);
    EXPECT_LE(block[3], -32767);
    for (size_t i = 0; i < block.size(); ++i)
        EXPECT_GE(block[i] * std::sin(2.0 * M_PI * 0.25 * static_cast<double>(i)), -1e-6) << i;

    ToneRig loud;
    loud.tone->setAmplitude(2.0f);  // model 0: unclamped
    int16_t highest = 0;
    int16_t lowest = 0;
    const std::vector<int16_t> clipped = loud.renderBlock();
    for (size_t i = 0; i < clipped.size(); ++i) {
        const double s = referenceSine(1000.0f, static_cast<uint32_t>(i), 22050);
        EXPECT_GE(clipped[i] * s, 0.0) << "never a sign flip, frame " << i;
        highest = std::max(highest, clipped[i]);
        lowest = std::min(lowest, clipped[i]);
    }
    EXPECT_EQ(highest, 32767);
    EXPECT_EQ(lowest, -32768);
}

// Every instruction set the machine runs gives the tone within a small
// fraction of a sample of the exact sine, for phases from the start, from
// hours in, across the counter's wrap, and at any frequency.
TEST(ToneKernels, EveryPathStaysWithinAFractionOfASampleOfTheExactSine)
{
    struct Case {
        float frequency;
        int32_t rate;
        uint32_t first;
    };
    const Case cases[] = {
        {1000.0f, 22050, 0},           {441.0f, 44100, 1u << 31},   {-3000.0f, 22050, 3000000000u},
        {12345.678f, 22050, 77},       {30000.0f, 22050, 4294967295u - 600u},
        {0.5f, 22050, 40000},          {1e-3f, 8000, 7999999},      {5512.5f, 22050, 0},
        {11025.0f, 22050, 1},          {1e5f, 48000, 123456789},    {-77.7f, 22050, 2000000000u},
    };
    for (int p = 0; p < kKernelPathCount; ++p) {
        const auto path = static_cast<KernelPath>(p);
        if (!kernelPathSupported(path))
            continue;
        SCOPED_TRACE(kernelPathName(path));
        double worst = 0.0;
        for (const Case& c : cases) {
            // A block that does not cross the wrap, as Tone renders it.
            const uint32_t count = std::min<uint32_t>(1024u, 0u - c.first == 0 ? 1024u : 0u - c.first);
            std::vector<float> out(count);
            sourceKernelsFor(path).tone(Tone::phaseOf(c.frequency, c.first, c.rate),
                                        Tone::phaseOf(c.frequency, 1, c.rate),
                                        static_cast<int32_t>(count), out.data());
            for (uint32_t i = 0; i < count; ++i) {
                const double error =
                    std::fabs(out[i] - referenceValue(c.frequency, c.first + i, c.rate));
                worst = std::max(worst, error);
                ASSERT_LT(error, 0.03) << c.frequency << " Hz, frame " << c.first + i;
            }
        }
        EXPECT_GT(worst, 0.0) << "the comparison saw real differences";
    }
}

// Renders blocks and computes the same blocks the plain way, frame by frame:
// the exact phase, std::sin, distanceGain and every speakerGain afresh.
// Every sample is within one of it.
TEST(Tone, BlockRenderingIsWithinOneOfPerFrameEvaluation)
{
    const std::vector<Vec3>& stereo = kStereoSpeakers;
    const std::vector<Vec3>& quad = kQuadSpeakers;
    struct Case {
        const char* what;
        int32_t mode;
        std::vector<Vec3> speakers;
        Vec3 position;
        int32_t attenuation;
        float amplitude, distance, frequency;
        uint32_t firstFrame;
    };
    const Case cases[] = {
        {"mono, model 2", kModeNone, {}, {3, 1, -4}, 2, 1.0f, 0, 1000.0f, 0},
        {"mono, loud, late", kModeNone, {}, {0, 0, -1}, 0, 1.7f, 0, 440.0f, 3000000000u},
        {"stereo, model 1, left front", kModeStereo, stereo, {-2, 0, -3}, 1, 1.0f, 0, 997.0f, 0},
        {"stereo, spread", kModeStereo, stereo, {4, 0, 1}, 3, 0.9f, -0.3f, 15000.0f, 77u},
        {"stereo, slow tone in its first period", kModeStereo, stereo, {1, 2, 3}, 2, 1.0f, 0, 3.0f,
         0},
        {"stereo, across the wrap", kModeStereo, stereo, {-1, 0, 1}, 0, 1.0f, 0, 1234.5f,
         4294967295u - 200u},
        {"quad, model 5", kModeQuad, quad, {-3, 0.5f, -2}, 5, 1.0f, 0, 523.25f, 1u << 20},
        {"quad, negative frequency, clipped", kModeQuad, quad, {0.5f, 0, -4}, 0, 3.0f, 0,
         -880.0f, 12345u},
        {"quad, five speakers", kModeQuad,
         {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}, {0, 3, 0}}, {2, 2, 2}, 4, 1.0f, 0,
         2000.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToneRig rig(c.mode, c.speakers);
        Tone& tone = *rig.tone;
        tone.setPosition(c.position);
        tone.setAttenuation(c.attenuation);
        tone.setAmplitude(c.amplitude);
        tone.setFrequency(c.frequency);
        tone.setFrameCounter(c.firstFrame);
        tone.setReferenceDistance(0.5f);
        if (c.distance != 0.0f)
            tone.setDistance(c.distance);
        const int channels = channelsForMode(c.mode);
        uint32_t n = c.firstFrame;
        size_t differing = 0;
        for (int b = 0; b < 8; ++b) {
            const std::vector<int16_t> block = rig.renderBlock();
            const Listener* listener = rig.db.findListener(1);
            std::vector<int16_t> expected;
            for (int32_t frame = 0; frame < kBlock / channels; ++frame, ++n) {
                const float v = referenceValue(c.frequency, n, 22050);
                const float g = tone.distanceGain(listener);
                if (channels == 1) {
                    expected.push_back(toSample(static_cast<double>(g) * v));
                    continue;
                }
                const auto a = static_cast<float>(static_cast<double>(g) * v);
                for (int ch = 0; ch < channels; ++ch)
                    expected.push_back(toSample(static_cast<double>(speakerGain(tone.panningInput(listener), ch)) * a));
            }
            ASSERT_EQ(block.size(), expected.size());
            for (size_t i = 0; i < block.size(); ++i) {
                differing += block[i] != expected[i];
                ASSERT_LE(std::abs(block[i] - expected[i]), 1) << "sample " << i;
            }
        }
        // The fast sine differs from the exact one only where a value lies
        // within a hair of a whole number.
        EXPECT_LT(differing, 8u * kBlock / 50);
        EXPECT_EQ(tone.frameCounter(), n);
    }
}

TEST(Tone, ToSampleTruncatesTowardZeroThenSaturates)
{
    struct Case {
        double value;
        int16_t sample;
    };
    const Case cases[] = {
        {0.0, 0},           {0.99, 0},          {-0.99, 0},         {1234.9, 1234},
        {-1234.9, -1234},   {32766.99, 32766},  {32767.0, 32767},   {32768.0, 32767},
        {1e12, 32767},      {-32767.5, -32767}, {-32768.0, -32768}, {-32768.9, -32768},
        {-1e12, -32768},    {INFINITY, 32767},  {-INFINITY, -32768}, {NAN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toSample(c.value), c.sample) << c.value;
}
