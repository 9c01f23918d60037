// The resamplers as pure functions: what they keep exactly, and a table of
// measured facts (aliasing of a fast file played slower, distortion of a
// slow file played faster), with the bounds the sinc filter must meet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "audio/Resampler.h"
#include "sounds/SampleKernels.h"

using namespace dorvu;

namespace {

constexpr ResamplerKind kContinuous[] = {ResamplerKind::linear, ResamplerKind::cubic,
                                         ResamplerKind::sinc};

// An input signal with the margins a resampler reads around it.
struct Padded {
    Padded(const std::vector<float>& signal, int32_t margin) : margin_(margin)
    {
        frames.assign(static_cast<size_t>(margin), 0.0f);
        frames.insert(frames.end(), signal.begin(), signal.end());
        frames.insert(frames.end(), static_cast<size_t>(margin), 0.0f);
    }
    const float* start() const { return frames.data() + margin_; }

    std::vector<float> frames;
    int32_t margin_;
};

std::vector<float> run(ResamplerKind kind, const std::vector<float>& signal, int32_t fileRate,
                       int32_t outputRate, int32_t count)
{
    std::unique_ptr<SincFilter> filter;
    if (kind == ResamplerKind::sinc)
        filter = std::make_unique<SincFilter>(fileRate, outputRate);
    const Padded in(signal, 600);
    std::vector<float> out(static_cast<size_t>(count));
    resample(sampleKernels(), kind, filter.get(), in.start(), 0,
             resampleStep(fileRate, outputRate), out.data(), count);
    return out;
}

std::vector<float> tone(double hz, int32_t rate, int32_t frames, double amplitude = 10000.0)
{
    std::vector<float> v(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        v[static_cast<size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * i / rate));
    return v;
}

// Amplitude of the component at `hz` in `v` (a rate of `rate`), from the
// frames `from` to `to`, through a Hann window.
double amplitudeAt(const std::vector<float>& v, double hz, int32_t rate, size_t from, size_t to)
{
    double re = 0.0;
    double im = 0.0;
    double weights = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i - from) /
                                              static_cast<double>(to - from));
        const double phase = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
        re += w * v[i] * std::cos(phase);
        im += w * v[i] * std::sin(phase);
        weights += w;
    }
    return 2.0 * std::hypot(re, im) / weights;
}

double decibels(double ratio)
{
    return 20.0 * std::log10(std::max(ratio, 1e-12));
}

} // namespace

TEST(Resampler, WordsOfTheKey)
{
    ResamplerKind kind = ResamplerKind::sinc;
    for (const char* word : {"none", "linear", "cubic", "sinc"}) {
        ASSERT_TRUE(parseResamplerKind(word, kind));
        EXPECT_STREQ(resamplerName(kind), word);
    }
    kind = ResamplerKind::cubic;
    EXPECT_FALSE(parseResamplerKind("Linear", kind));
    EXPECT_FALSE(parseResamplerKind("", kind));
    EXPECT_EQ(kind, ResamplerKind::cubic);
}

TEST(Resampler, EveryKindKeepsAConstantAndItsFramesWhereItStandsOnThem)
{
    const std::vector<float> constant(4000, 1234.0f);
    std::vector<float> ramp(4000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>((i * 37) % 1000);
    for (const ResamplerKind kind : kContinuous) {
        SCOPED_TRACE(resamplerName(kind));
        for (const int32_t fileRate : {8000, 44100}) {
            const std::vector<float> out = run(kind, constant, fileRate, 22050, 1000);
            // The margins are silent: look only where the filter sees the
            // signal on both sides.
            for (size_t i = 100; i < 1000; ++i)
                ASSERT_NEAR(out[i], 1234.0f, 0.05f) << "frame " << i << " at " << fileRate;
        }
        // Equal rates step over whole frames, which the interpolators give
        // back. (The sinc filter would take the top of the band away; equal
        // rates never reach it.)
        if (kind == ResamplerKind::sinc)
            continue;
        const std::vector<float> same = run(kind, ramp, 22050, 22050, 3000);
        for (size_t i = 0; i < 3000; ++i)
            ASSERT_EQ(same[i], ramp[i]) << i;
    }
}

TEST(Resampler, LinearAndCubicFollowAStraightLineExactly)
{
    std::vector<float> line(3000);
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = 3.0f * static_cast<float>(i);
    for (const ResamplerKind kind : {ResamplerKind::linear, ResamplerKind::cubic}) {
        SCOPED_TRACE(resamplerName(kind));
        const std::vector<float> out = run(kind, line, 8000, 22050, 2000);
        for (int32_t i = 10; i < 2000; ++i) {
            const double at = static_cast<double>(i) * 8000.0 / 22050.0;
            ASSERT_NEAR(out[static_cast<size_t>(i)], 3.0 * at, 0.01) << i;
        }
    }
}

// The facts of the table: what each kind lets through of what should not be
// there. The sinc filter keeps both below -60 dB; the others are printed as
// measured.
TEST(Resampler, MeasuredAliasingAndDistortionTable)
{
    std::printf("%-8s %26s %26s %22s\n", "kind", "alias 15 kHz @44.1k->22.05k",
                "images 1 kHz @8k->22.05k", "5 kHz @44.1k->22.05k");
    // A 15 kHz tone in a 44.1 kHz file played at 22.05 kHz must vanish; what
    // comes out at 22050 - 15000 Hz is its alias.
    const std::vector<float> high = tone(15000.0, 44100, 88200);
    // A 1 kHz tone in an 8 kHz file played at 22.05 kHz: images of it appear
    // at 8 kHz +- 1 kHz.
    const std::vector<float> low = tone(1000.0, 8000, 16000);
    // A 5 kHz tone must pass through unchanged.
    const std::vector<float> pass = tone(5000.0, 44100, 88200);
    for (const ResamplerKind kind : kContinuous) {
        const std::vector<float> down = run(kind, high, 44100, 22050, 40000);
        const double alias = amplitudeAt(down, 7050.0, 22050, 2000, 38000) / 10000.0;
        const std::vector<float> up = run(kind, low, 8000, 22050, 40000);
        const double images = std::hypot(amplitudeAt(up, 7000.0, 22050, 2000, 38000),
                                         amplitudeAt(up, 9000.0, 22050, 2000, 38000)) /
                              10000.0;
        const double kept =
            amplitudeAt(run(kind, pass, 44100, 22050, 40000), 5000.0, 22050, 2000, 38000) /
            10000.0;
        std::printf("%-8s %23.1f dB %23.1f dB %19.2f dB\n", resamplerName(kind), decibels(alias),
                    decibels(images), decibels(kept));
        if (kind == ResamplerKind::sinc) {
            EXPECT_LT(decibels(alias), -60.0);
            EXPECT_LT(decibels(images), -60.0);
            EXPECT_NEAR(decibels(kept), 0.0, 0.1);
        }
    }
}
