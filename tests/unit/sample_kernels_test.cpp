// The sample-file loops of every path the machine runs, against the plain
// arithmetic: channels taken from 16-bit frames, and the three resamplers at
// ratios up and down, from any fraction of a frame, over counts that end
// inside and at the edges of the loops' chunks. Every value must be exact.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sounds/SampleKernels.h"
#include "tests/support/KernelPaths.h"
#include "tests/support/ResamplerReference.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

// Frame counts for both tests: 0 writes nothing, and the largest, 1023, is every frame the input
// buffer holds.
const int64_t kCounts[] = {0, 1, 7, 63, 64, 65, 512, 1023};

} // namespace

TEST(SampleKernels, ChannelsOfSixteenBitFramesOnEveryPath)
{
    // A fixed seed makes every failure repeat with the same data.
    std::mt19937 random(5);
    // 1023 frames at six channels, the widest width tested, so every count fits at every width.
    std::vector<int16_t> frames(1023 * 6);
    for (int16_t& v : frames)
        v = static_cast<int16_t>(random());
    // The two extremes of int16_t sit in the first frame, so every count from 1 up converts them.
    frames[0] = -32768;
    frames[1] = 32767;
    for (KernelPath path : supportedPaths()) {
        const SampleKernels& k = sampleKernelsFor(path);
        for (int32_t width : {1, 2, 3, 6}) {
            for (int64_t count : kCounts) {
                SCOPED_TRACE(std::string(kernelPathName(path)) + ", " + std::to_string(width) +
                             " channels, " + std::to_string(count) + " frames");
                // The expected mix adds the channels in order as floats and multiplies once by
                // share; the kernels must match that bit for bit.
                const float share = 1.0f / static_cast<float>(width);
                // One slot past the count is filled with -1 as a sentinel that must survive.
                std::vector<float> picked(static_cast<size_t>(count) + 1, -1.0f);
                std::vector<float> mixed(static_cast<size_t>(count) + 1, -1.0f);
                const int32_t last = width - 1;
                // Given a pointer to the last channel of frame 0 and a stride of width; for width
                // 3 it reads frames[2], frames[5], and so on.
                k.pickChannel(frames.data() + last, width, count, picked.data());
                k.mixChannels(frames.data(), width, share, count, mixed.data());
                for (int64_t f = 0; f < count; ++f) {
                    const int16_t* frame = frames.data() + f * width;
                    float sum = 0.0f;
                    for (int32_t c = 0; c < width; ++c)
                        sum += static_cast<float>(frame[c]);
                    ASSERT_EQ(picked[static_cast<size_t>(f)], static_cast<float>(frame[last]));
                    ASSERT_EQ(mixed[static_cast<size_t>(f)], sum * share) << f;
                }
                // Nothing is written past the count.
                EXPECT_EQ(picked.back(), -1.0f);
                EXPECT_EQ(mixed.back(), -1.0f);
            }
        }
    }
}

TEST(SampleKernels, ResamplersGiveThePlainValuesOnEveryPath)
{
    struct Ratio {
        int32_t fileRate;
        int32_t outputRate;
    };
    const Ratio ratios[] = {{8000, 22050}, {44100, 22050}, {22050, 22050},
                            {48000, 44100}, {96000, 8000}, {11025, 48000}};
    std::mt19937 random(9);
    std::uniform_real_distribution<float> value(-32768.0f, 32767.0f);
    // The input pointer starts 600 frames in, so kernels reading before position 0 or past the
    // start stay inside the vector.
    const int32_t margin = 600;
    std::vector<float> input(40000);
    for (float& v : input)
        v = value(random);
    const float* in = input.data() + margin;
    for (const Ratio r : ratios) {
        const SincFilter filter(r.fileRate, r.outputRate);
        // Fixed-point distance between output frames, with kFractionBits of fraction, that both
        // the kernels and the reference loop below advance by.
        const uint64_t step = resampleStep(r.fileRate, r.outputRate);
        // From a whole frame, from just below the next, and from anywhere.
        const uint64_t starts[] = {0, (uint64_t{7} << kFractionBits) - 1,
                                   (uint64_t{12} << kFractionBits) + random()};
        for (KernelPath path : supportedPaths()) {
            for (const ResamplerKind kind :
                 {ResamplerKind::linear, ResamplerKind::cubic, ResamplerKind::sinc}) {
                for (const uint64_t start : starts) {
                    for (const int64_t count : kCounts) {
                        SCOPED_TRACE(std::string(kernelPathName(path)) + ", " +
                                     resamplerName(kind) + ", " + std::to_string(r.fileRate) +
                                     " to " + std::to_string(r.outputRate) + ", " +
                                     std::to_string(count) + " frames from " +
                                     std::to_string(start));
                        std::vector<float> out(static_cast<size_t>(count) + 1, -1.0f);
                        resample(sampleKernelsFor(path), kind, &filter, in, start, step,
                                 out.data(), static_cast<int32_t>(count));
                        // Advances by the same step as the kernel, so the reference value for
                        // output frame i is taken at start + i × step.
                        uint64_t at = start;
                        for (int64_t i = 0; i < count; ++i, at += step) {
                            const float expected = kind == ResamplerKind::linear
                                                       ? referenceLinear(in, at)
                                                   : kind == ResamplerKind::cubic
                                                       ? referenceCubic(in, at)
                                                       : referenceSinc(filter, in, at);
                            // Exact equality: each path must reproduce the plain arithmetic, not
                            // merely come close to it.
                            ASSERT_EQ(out[static_cast<size_t>(i)], expected) << i;
                        }
                        EXPECT_EQ(out.back(), -1.0f);
                    }
                }
            }
        }
    }
}
