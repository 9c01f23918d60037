// The per-instruction-set kernels: every path the machine runs against the
// exact reference. The mix loops give exactly the reference samples; the
// noise is the same sequence on every path and is white.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "sounds/NoiseGenerator.h"
#include "sounds/SampleConversion.h"
#include "sounds/SourceKernels.h"
#include "spatial/MixKernels.h"
#include "tests/support/KernelPaths.h"

using namespace dorvu;
using dorvu::test::supportedPaths;

namespace {

// The rule, written plainly: each channel's gained value, truncated toward
// zero and saturated, joins the sum.
std::vector<int32_t> referenceMix(const std::vector<float>& mono, float g, const float* p,
                                  int channels, std::vector<int32_t> bus)
{
    // Frame by frame the gained value is added into the bus, which arrives by value so that the
    // caller's start stays untouched for the next case.
    for (size_t i = 0; i < mono.size(); ++i) {
        if (channels == 1) {
            // With one channel no speaker gain is used: the product is formed in double and goes
            // straight to toSample.
            bus[i] += toSample(static_cast<double>(g) * mono[i]);
            continue;
        }
        // The gained value is rounded to float before each speaker gain multiplies it, so a kernel
        // must reproduce this two-step rounding; one double product of g, p[c] and the sample
        // could land on another sample.
        const auto a = static_cast<float>(static_cast<double>(g) * mono[i]);
        for (int c = 0; c < channels; ++c)
            bus[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] +=
                toSample(static_cast<double>(p[c]) * a);
    }
    return bus;
}

} // namespace

TEST(MixKernels, EveryPathGivesTheReferenceSamples)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Besides ordinary gains these include zero, negative, above unity, huge, infinite and NaN
    // ones, so each path must give whatever toSample gives for products far outside the sample
    // range.
    const float gains[] = {1.0f, 0.5f, 0.4856f, 0.0f, -1.0f, 2.0f, 1e30f, inf, std::nanf("")};
    // Each row holds four gains so that a quad layout can read them all; the last row is silent on
    // every speaker.
    const float speakers[][4] = {{0.7071f, 0.7071f, 0.0f, 0.25f},
                                 {1.0f, 0.0f, 0.6036f, 0.75f},
                                 {1.5f, 0.2f, 0.0f, 1.0f},
                                 {0.0f, 0.0f, 0.0f, 0.0f}};
    // A fixed seed makes every run draw the same values, so a failure repeats.
    std::mt19937 random(11);
    // Values reach beyond the 16-bit range, which brings the saturation into play.
    std::uniform_real_distribution<float> value(-40000.0f, 40000.0f);
    // Counts that are not multiples of 16 sit beside ones that are, so full runs and leftover
    // frames are both checked.
    for (int32_t frames : {1, 7, 16, 37, 256, 512, 1024}) {
        std::vector<float> mono(static_cast<size_t>(frames));
        for (float& v : mono)
            v = value(random);
        mono[0] = -32768.0f;  // a full-scale sine trough
        // The guard keeps the one-frame case to index 0 only.
        if (frames > 3) {
            mono[1] = 32768.0f;
            mono[2] = 0.0f;
            mono[3] = 12345.5f;
        }
        for (int channels : {1, 2, 4}) {
            // The bus starts at nonzero values so that a kernel must add into it rather than
            // overwrite it.
            std::vector<int32_t> start(static_cast<size_t>(frames * channels));
            for (int32_t& s : start)
                s = static_cast<int32_t>(random() % 200001) - 100000;
            for (KernelPath path : supportedPaths()) {
                const MixKernels& k = mixKernelsFor(path);
                for (float g : gains) {
                    for (const auto& p : speakers) {
                        SCOPED_TRACE(std::string(kernelPathName(path)) + ", " +
                                     std::to_string(channels) + " channels, " +
                                     std::to_string(frames) + " frames, gain " +
                                     std::to_string(g));
                        std::vector<int32_t> bus = start;
                        if (channels == 1)
                            k.addMono(mono.data(), frames, g, bus.data());
                        else if (channels == 2)
                            k.addStereo(mono.data(), frames, g, p, bus.data());
                        else
                            k.addQuad(mono.data(), frames, g, p, bus.data());
                        // Equality is exact, with no tolerance: each path must give the
                        // reference's integers.
                        ASSERT_EQ(bus, referenceMix(mono, g, p, channels, start));
                    }
                }
            }
        }
    }
}

// The array and binaural renderers' loops: any channel count, speakers
// with no gain skipped, gains that are not numbers; and rendered pairs that
// hold overloads and values that are not numbers.
TEST(MixKernels, AnyChannelCountAndRenderedPairsGiveTheReferenceSamples)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-40000.0f, 40000.0f);
    const int32_t frames = 37;
    std::vector<float> mono(frames);
    for (float& v : mono)
        v = value(random);
    for (KernelPath path : supportedPaths()) {
        const MixKernels& k = mixKernelsFor(path);
        // Channel counts that addMono, addStereo and addQuad do not take go through the general
        // addChannels.
        for (int channels : {3, 13, 16}) {
            std::vector<int32_t> start(static_cast<size_t>(frames * channels));
            for (int32_t& s : start)
                s = static_cast<int32_t>(random() % 200001) - 100000;
            for (float g : {1.0f, 0.4856f, 1e30f, inf, nan}) {
                for (float odd : {0.0f, 0.75f, 1.5f, inf, nan}) {
                    std::vector<float> p(static_cast<size_t>(channels));
                    for (size_t c = 0; c < p.size(); ++c)
                        p[c] = c % 3 == 0 ? 0.0f : 0.1f * static_cast<float>(c);
                    // Channel 1 carries the odd gain; with odd = 0 it is silent too.
                    p[1] = odd;
                    SCOPED_TRACE(std::string(kernelPathName(path)) + ", " +
                                 std::to_string(channels) + " channels, gain " +
                                 std::to_string(g) + ", speaker gain " + std::to_string(odd));
                    std::vector<int32_t> bus = start;
                    k.addChannels(mono.data(), frames, g, p.data(), channels, bus.data());
                    ASSERT_EQ(bus, referenceMix(mono, g, p.data(), channels, start));
                }
            }
        }
        std::vector<float> left = mono;
        std::vector<float> right(frames);
        for (float& v : right)
            v = value(random);
        // The first four frames hold NaN, infinity, minus infinity and a value just below -32768,
        // one special value per frame.
        left[0] = nan;
        right[1] = inf;
        left[2] = -inf;
        right[3] = -32768.9f;
        // Each slot starts at 7, so the expected value is 7 plus the converted sample.
        std::vector<int32_t> bus(2 * frames, 7);
        // Left samples land on even slots and right ones on odd slots, each converted without a
        // gain.
        k.addPair(left.data(), right.data(), frames, bus.data());
        for (int32_t i = 0; i < frames; ++i) {
            ASSERT_EQ(bus[2 * static_cast<size_t>(i)], 7 + toSample(left[static_cast<size_t>(i)]))
                << kernelPathName(path) << " frame " << i;
            ASSERT_EQ(bus[2 * static_cast<size_t>(i) + 1],
                      7 + toSample(right[static_cast<size_t>(i)]))
                << kernelPathName(path) << " frame " << i;
        }
    }
}

TEST(NoiseKernels, EveryPathDrawsTheSameSequence)
{
    std::vector<std::vector<float>> drawn;
    for (KernelPath path : supportedPaths()) {
        uint32_t lanes[kNoiseLanes];
        for (int32_t l = 0; l < kNoiseLanes; ++l)
            lanes[l] = 0x12345u * static_cast<uint32_t>(l + 1);
        std::vector<float> out(4096);
        sourceKernelsFor(path).noise(lanes, 4096, out.data());
        drawn.push_back(out);
    }
    // Each path is compared with the first, so one path that differs fails by its own name.
    for (size_t i = 1; i < drawn.size(); ++i)
        EXPECT_EQ(drawn[i], drawn[0]) << kernelPathName(supportedPaths()[i]);
}

// A million draws of the server's generator, in blocks of the sizes the
// layouts use (and one odd size), tested against white noise uniform over
// -32768..32767: mean, variance, correlation with the draws 1 to 40 places
// later (the lanes repeat every 16), and a flat spectrum.
TEST(NoiseGenerator, IsWhite)
{
    NoiseGenerator generator;
    std::vector<float> x;
    // Blocks cycle through these sizes, so the generator's state must carry across fill calls of
    // differing lengths.
    const int32_t sizes[] = {1024, 512, 256, 100};
    std::vector<float> block(1024);
    for (int b = 0; x.size() < (1u << 20); ++b) {
        const int32_t n = sizes[b % 4];
        generator.fill(block.data(), n);
        x.insert(x.end(), block.begin(), block.begin() + n);
    }
    // The last block can overshoot 2^20 draws; the surplus is cut off.
    x.resize(1u << 20);
    const double count = static_cast<double>(x.size());
    double sum = 0.0;
    float lowest = 0.0f;
    float highest = 0.0f;
    for (float v : x) {
        sum += v;
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    const double mean = sum / count;
    double squares = 0.0;
    for (float v : x)
        squares += (v - mean) * (v - mean);
    const double variance = squares / count;
    // A discrete uniform over N = 65536 values has variance (N² - 1) / 12, about 3.58e8.
    const double uniformVariance = (65536.0 * 65536.0 - 1.0) / 12.0;
    // The mean's standard error is sqrt(3.58e8 / 2^20), about 18.5, so 60 allows roughly 3.2 of
    // them.
    EXPECT_LT(std::fabs(mean + 0.5), 60.0);  // the mean of -32768..32767 is -0.5
    EXPECT_NEAR(variance / uniformVariance, 1.0, 0.01);
    // Both ends of the range must actually be drawn.
    EXPECT_EQ(lowest, -32768.0f);
    EXPECT_EQ(highest, 32767.0f);
    for (size_t lag = 1; lag <= 40; ++lag) {
        double products = 0.0;
        for (size_t i = 0; i + lag < x.size(); ++i)
            products += (x[i] - mean) * (x[i + lag] - mean);
        const double correlation = products / (count - static_cast<double>(lag)) / variance;
        // For 2^20 draws a correlation's standard error is about 1/1024, so 0.006 allows roughly
        // six of them.
        EXPECT_LT(std::fabs(correlation), 0.006) << "lag " << lag;
    }

    // Averaged periodogram over 4096 segments of 256 draws: the spectral
    // flatness (geometric over arithmetic mean of the bins) of white noise
    // is 1; a coloured or periodic sequence pulls it down.
    constexpr size_t kSegment = 256;
    std::vector<double> power(kSegment / 2 + 1, 0.0);
    const double pi = std::acos(-1.0);
    // A table of e^(-2πik/256); index (k * n) % 256 reuses it through the periodicity instead of
    // calling polar per term.
    std::vector<std::complex<double>> twiddle(kSegment);
    for (size_t k = 0; k < kSegment; ++k)
        twiddle[k] = std::polar(1.0, -2.0 * pi * static_cast<double>(k) / kSegment);
    // The start moves 4096 draws at a time, so one 256-draw segment in every 16 is taken: 256
    // segments over the 2^20 draws.
    for (size_t start = 0; start + kSegment <= x.size(); start += kSegment * 16) {
        // For real input bins above 128 mirror those below, so 129 bins are enough.
        for (size_t k = 0; k <= kSegment / 2; ++k) {
            std::complex<double> bin = 0.0;
            for (size_t n = 0; n < kSegment; ++n)
                bin += (x[start + n] - mean) * twiddle[(k * n) % kSegment];
            power[k] += std::norm(bin);
        }
    }
    double logSum = 0.0;
    double linearSum = 0.0;
    for (size_t k = 1; k < kSegment / 2; ++k) {  // without DC and Nyquist
        logSum += std::log(power[k]);
        linearSum += power[k];
    }
    // Bins 1..127, 127 of them, enter the ratio.
    const double bins = kSegment / 2 - 1;
    // The geometric mean never exceeds the arithmetic mean and equals it only when every bin is
    // the same, so the ratio is at most 1.
    const double flatness = std::exp(logSum / bins) / (linearSum / bins);
    EXPECT_GT(flatness, 0.97);
}
