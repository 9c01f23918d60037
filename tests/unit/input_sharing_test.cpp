// A meter and a recorder in the same pass share one read of the input.
#include <gtest/gtest.h>

#include <vector>

#include "sounds/Amplitude.h"
#include "sounds/RecordFile.h"
#include "tests/support/RecordingFixtures.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

// Four blocks of script; the input is taken to repeat after them, since the test reads up to block
// 5.
constexpr int kScriptBlocks = 4;

// Channel 0 of block k alternates +-(1010 + 1000 k), so that a meter reads
// 0.1 (k + 1) from it; the other channels are loud and must not be seen.
int16_t channelZero(int block, int frame)
{
    // The block index wraps like the input does, so block 5 gives 1010 + 1000 * 1 = 2010, the same
    // as block 1.
    const int size = 1010 + 1000 * (block % kScriptBlocks);
    return static_cast<int16_t>(frame % 2 == 0 ? size : -size);
}

// Samples are interleaved frame by frame, channel 0 first. Channels 1 and up alternate between
// +30000 and -30000, so a meter or recorder that reads the wrong channel gives far larger values.
std::vector<int16_t> script(int channels, int framesPerBlock)
{
    std::vector<int16_t> samples;
    for (int block = 0; block < kScriptBlocks; ++block)
        for (int frame = 0; frame < framesPerBlock; ++frame) {
            samples.push_back(channelZero(block, frame));
            for (int c = 1; c < channels; ++c)
                samples.push_back(c % 2 == 0 ? -30000 : 30000);
        }
    return samples;
}

// Matches channelZero: block 2 holds +-3010, and the meter is expected to read 0.1 * 3 = 0.3.
float levelOfBlock(int block)
{
    return 0.1f * static_cast<float>(block % kScriptBlocks + 1);
}

} // namespace

TEST(InputSharing, MeterAndRecorderReadTheInputOncePerPassAndSeeTheSameSamples)
{
    struct Case {
        const char* name;
        int32_t mode;
        int channels;
        int framesPerBlock;
        bool recorderFirst;  // created, and so rendered, first
    };
    const Case cases[] = {
        {"mono, recorder first", kModeNone, 1, 1024, true},
        {"mono, meter first", kModeNone, 1, 1024, false},
        {"quad, meter first", kModeQuad, 4, 256, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryWorkingDirectory scratch;
        TestServerOptions options;
        options.spatialization = c.mode;
        options.input = script(c.channels, c.framesPerBlock);
        TestServer t(options);
        const int32_t listener = t.createListener();
        int32_t meter = 0;
        int32_t recorder = 0;
        const auto createRecorder = [&] {
            t.command("server", "recordfile", "shared.aiff", listener);
            recorder = handleOf(t.client.receive());
        };
        if (c.recorderFirst)
            createRecorder();
        meter = t.createSound("amplitude", listener);
        if (!c.recorderFirst)
            createRecorder();
        t.pass(3);
        // Three passes with neither the meter playing nor the recorder recording must not touch
        // the input at all.
        EXPECT_EQ(t.input()->reads, 0) << "nothing consumes the input yet";

        // The first to start reads block 0 alone; from the next pass on both run.
        if (c.recorderFirst)
            t.command("object", recorder, "record");
        t.command("object", meter, "play");
        if (!c.recorderFirst)
            t.command("object", recorder, "record");
        // The level is read through the server's own sound object.
        const auto* amplitude = dynamic_cast<const Amplitude*>(t.db().findSound(meter));
        ASSERT_NE(amplitude, nullptr);
        // By now blocks 0 and 1 have been read, one per command. Whichever started second sees
        // block 1, so the meter reads 0.2 in every case.
        EXPECT_FLOAT_EQ(amplitude->level(), levelOfBlock(1));
        for (int block = 2; block < 6; ++block) {
            t.pass();
            // There is one read per pass however many consumers run. Blocks 0 to block make block
            // + 1 reads, e.g. 3 reads once block 2 is in.
            EXPECT_EQ(t.input()->reads, block + 1);
            EXPECT_FLOAT_EQ(amplitude->level(), levelOfBlock(block));
        }
        t.command("object", recorder, "stop");

        std::vector<int16_t> expected;
        // A recorder that started first also holds block 0, which it read alone; otherwise the
        // file starts at block 1. In both cases it ends at block 5.
        for (int block = c.recorderFirst ? 0 : 1; block < 6; ++block)
            for (int frame = 0; frame < c.framesPerBlock; ++frame)
                expected.push_back(channelZero(block, frame));
        // Only channel 0 is expected in the file, one sample per frame, even in quad.
        EXPECT_EQ(readRecordedFile("shared.aiff").samples, expected);
    }
}
