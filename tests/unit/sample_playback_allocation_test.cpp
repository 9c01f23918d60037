// Passes that stream sample files allocate nothing: not when they read the
// file, loop a raw file, reach the end and reply, nor in the audio file
// library's reads.
#include <gtest/gtest.h>

#include "tests/support/AudioFixtures.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

TEST(SamplePlaybackAllocation, StreamingLoopingAndEndingAllocateNothing)
{
    for (const int32_t mode : {kModeNone, kModeStereo}) {
        SCOPED_TRACE(mode);
        TemporaryWorkingDirectory directory;
        std::vector<int16_t> samples(3000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(i);
        AudioFileSpec slow;
        slow.rate = 8000;
        ASSERT_TRUE(writeAudioFile("slow.wav", slow, samples));
        ASSERT_TRUE(writeAudioFile("short.aiff", {AF_FILE_AIFF, 2}, samples));
        ASSERT_TRUE(writeAudioFile("adpcm.wav",
                                   {AF_FILE_WAVE, 1, AF_SAMPFMT_TWOSCOMP, 16, 22050.0,
                                    AF_COMPRESSION_MS_ADPCM},
                                   samples));
        writeRawFile("voice.raw", samples, {0x01});

        TestServerOptions options;
        options.spatialization = mode;
        TestServer t(options);
        const int32_t listener = t.createListener();
        std::vector<int32_t> sounds;
        for (const char* name : {"slow.wav", "short.aiff", "adpcm.wav", "voice.raw"}) {
            t.command("server", "sample", name, listener);
            sounds.push_back(handleOf(t.client.receive()));
        }
        // The raw file loops; the others play to their end, reply and stop
        // during the passes counted below. (A looping library file is left
        // out: the library allocates inside every seek, once per loop of the
        // file.)
        t.command("object", sounds[3], "loop", 1);
        for (const int32_t sound : sounds)
            t.command("object", sound, "play");

        t.output().reserve(t.output().samples().size() + 40 * 1024);
        EXPECT_EQ(allocationsDuring([&] { t.pass(40); }), 0);
        int stops = 0;
        while (const auto reply = t.client.receive(50))
            stops += reply->address == "object";
        EXPECT_EQ(stops, 3);
    }
}
