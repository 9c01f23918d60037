// White noise: full-scale values from the one shared generator, the same
// value on every channel of a frame up to the speaker gains, and the life
// cycle it shares with the tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "server/dorvuDB.h"
#include "sounds/NoiseGenerator.h"
#include "sounds/SampleConversion.h"
#include "sounds/Tone.h"
#include "sounds/WhiteNoise.h"
#include "spatial/Listener.h"
#include "tests/support/SoundRig.h"
#include "tests/support/SpeakerLayouts.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

// One mixed block holds 1024 interleaved samples, so it spans 1024 frames in mono, 512 in stereo
// and 256 in quad.
constexpr int32_t kBlock = 1024;

struct NoiseRig : SoundRig {
    using SoundRig::SoundRig;
    // Adds a WhiteNoise through SoundRig's addPlaying and hands back a reference, so a test can
    // change its amplitude, position or distance before mixing.
    WhiteNoise& addNoise() { return addPlaying<WhiteNoise>(); }
};

// The generator's values as a fresh table draws them, as -32768..32767.
std::vector<int32_t> draws(size_t count)
{
    // A newly built generator yields the sequence from its start; the tests take this as what the
    // shared generator gives in the first block, which relies on the sameness that
    // GeneratorIsTheSameInEveryRun checks.
    NoiseGenerator fresh;
    std::vector<float> values(count);
    fresh.fill(values.data(), static_cast<int32_t>(count));
    // Each float becomes an int32 by truncation toward zero, so the expected values are compared
    // as whole samples.
    return std::vector<int32_t>(values.begin(), values.end());
}

} // namespace

TEST(WhiteNoise, MonoIsFullScaleAndTheSharedGeneratorRunsInSlotOrder)
{
    NoiseRig rig;
    rig.addNoise();
    WhiteNoise& second = rig.addNoise();
    second.setAmplitude(0.5f);
    // Mixes one block of both sounds; the first sound added draws first from the shared generator.
    const std::vector<int16_t>& mixed = rig.mixBlock();
    // The first sound in the table takes the first 1024 draws, the second
    // the next 1024.
    const std::vector<int32_t> v = draws(2 * kBlock);
    int32_t lowest = 0;
    int32_t highest = 0;
    for (size_t i = 0; i < kBlock; ++i) {
        // The first sound adds its draw at full amplitude and the second its draw at half, rounded
        // by toSample, and the mix clamps the sum: 30000 plus half of 20000 gives 40000, which
        // becomes 32767.
        const int32_t sum = v[i] + toSample(0.5 * v[kBlock + i]);
        ASSERT_EQ(mixed[i], std::clamp(sum, -32768, 32767)) << i;
        lowest = std::min(lowest, v[i]);
        highest = std::max(highest, v[i]);
    }
    // The first 1024 draws must reach near full scale both ways, not just the sum.
    EXPECT_LT(lowest, -30000);
    EXPECT_GT(highest, 30000);
}

TEST(WhiteNoise, EveryChannelOfAFrameCarriesTheSameValueUpToItsSpeakerGain)
{
    const std::vector<Vec3>& stereo = kStereoSpeakers;
    const std::vector<Vec3>& quad = kQuadSpeakers;
    struct Case {
        const char* what;
        int32_t mode;
        std::vector<Vec3> speakers;
        Vec3 position;
        float distance;
    };
    // A distance of -1 is passed to setDistance and must give every channel the same sample; 0
    // skips setDistance and leaves the sound panned.
    const Case cases[] = {
        {"stereo, spread over both", kModeStereo, stereo, {3, 0, -1}, -1.0f},
        {"stereo, panned, model 2", kModeStereo, stereo, {-1, 0, -3}, 0.0f},
        {"quad, spread over all", kModeQuad, quad, {3, 0, -1}, -1.0f},
        {"quad, between two speakers", kModeQuad, quad, {0.5f, 0, -2}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoiseRig rig(c.mode, c.speakers);
        WhiteNoise& noise = rig.addNoise();
        noise.setPosition(c.position);
        noise.setAttenuation(2);
        if (c.distance != 0.0f)
            noise.setDistance(c.distance);
        const int16_t* block = rig.mixBlock().data();
        const Listener* listener = rig.db.findListener(1);
        const int channels = channelsForMode(c.mode);
        // Each frame takes one draw for all its channels, so stereo needs 512 draws and quad 256
        // for one block.
        const std::vector<int32_t> v = draws(static_cast<size_t>(kBlock / channels));
        const double g = noise.distanceGain(listener);
        for (int32_t frame = 0; frame < kBlock / channels; ++frame) {
            const auto a = static_cast<float>(g * v[static_cast<size_t>(frame)]);
            for (int ch = 0; ch < channels; ++ch) {
                const int16_t sample = block[frame * channels + ch];
                // The expected sample is the channel's speaker gain times the draw scaled by the
                // distance gain, rounded by toSample.
                ASSERT_EQ(sample, toSample(static_cast<double>(speakerGain(noise.panningInput(listener), ch)) * a))
                    << "frame " << frame << ", channel " << ch;
                if (c.distance == -1.0f) {
                    ASSERT_EQ(sample, block[frame * channels]);
                }
            }
        }
    }
}

TEST(WhiteNoise, GeneratorIsTheSameInEveryRun)
{
    const std::vector<int32_t> first = draws(100);
    EXPECT_EQ(first, draws(100));
    // Two neighbouring draws that differ rule out a generator that repeats one value.
    EXPECT_NE(first[0], first[1]);
}

TEST(GeneratorSounds, PlayStopPauseAndKill)
{
    NoiseRig rig;
    std::vector<std::unique_ptr<ASound>> kinds;
    kinds.push_back(std::make_unique<Tone>(&rig.db, 1, &rig.settings));
    kinds.push_back(std::make_unique<WhiteNoise>(&rig.db, 1, &rig.settings));
    for (auto& sound : kinds) {
        EXPECT_EQ(sound->isPlaying(), 0) << "a new sound is silent";
        sound->play();
        // The repeated play and the repeated stop below must leave the state as a single call
        // does.
        sound->play();
        EXPECT_EQ(sound->isPlaying(), 1);
        sound->pause();
        EXPECT_EQ(sound->isPlaying(), 0);
        sound->play();
        sound->stop();
        sound->stop();
        EXPECT_EQ(sound->isPlaying(), 0);
        EXPECT_EQ(sound->isKilled(), 0);
        sound->play();
        // Killing a playing sound must also stop it, as the next check shows.
        sound->kill();
        EXPECT_EQ(sound->isPlaying(), 0) << "kill stops first";
        EXPECT_EQ(sound->isKilled(), 1);
    }
}
