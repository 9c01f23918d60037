// Passes that stream sample files allocate nothing: not when they read the
// file, loop a raw file, reach the end and reply, nor in the audio file
// library's reads.
#include <gtest/gtest.h>

#include <string>

#include "audio/Resampler.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

// The allocations of `count` passes, with room for their output made first.
long allocationsInPasses(TestServer& t, int count)
{
    t.output().reserve(t.output().samples().size() + static_cast<size_t>(count) * 1024);
    return allocationsDuring([&] { t.pass(count); });
}

// The "object" H "stop" replies the client got.
int endReplies(TestServer& t)
{
    int stops = 0;
    while (const auto reply = t.client.receive(50))
        stops += reply->address == "object";
    return stops;
}

} // namespace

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

        EXPECT_EQ(allocationsInPasses(t, 40), 0);
        EXPECT_EQ(endReplies(t), 3);
    }
}

TEST(SamplePlaybackAllocation, ResamplingCachedAndStreamedFilesAllocatesNothing)
{
    for (const ResamplerKind kind :
         {ResamplerKind::linear, ResamplerKind::cubic, ResamplerKind::sinc}) {
        for (const int32_t cache : {64, 0}) {
            SCOPED_TRACE(std::string(resamplerName(kind)) + (cache == 0 ? " streamed" : ""));
            TemporaryWorkingDirectory directory;
            std::vector<int16_t> samples(5000);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<int16_t>(i * 13);
            AudioFileSpec slow;
            slow.rate = 8000;
            ASSERT_TRUE(writeAudioFile("slow.wav", slow, samples));
            AudioFileSpec fast;
            fast.rate = 44100;
            fast.channels = 2;
            ASSERT_TRUE(writeAudioFile("fast.wav", fast, samples));

            TestServerOptions options;
            options.spatialization = kModeStereo;
            options.resampler = kind;
            options.samplecache = cache;
            TestServer t(options);
            const int32_t listener = t.createListener();
            std::vector<int32_t> sounds;
            for (const char* name : {"slow.wav", "fast.wav"}) {
                t.command("server", "sample", name, listener);
                sounds.push_back(handleOf(t.client.receive()));
            }
            // The slow file loops; the fast one plays to its end and replies.
            t.command("object", sounds[0], "loop", 1);
            t.command("object", sounds[1], "channel", -1);
            for (const int32_t sound : sounds)
                t.command("object", sound, "play");

            EXPECT_EQ(allocationsInPasses(t, 40), 0);
            EXPECT_EQ(endReplies(t), 1);
        }
    }
}
