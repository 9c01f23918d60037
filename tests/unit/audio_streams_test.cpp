// The audio streams: one input read per pass shared by every consumer,
// channel 0 of each input frame, output blocks of the layout's frames, and
// the silent stand-ins when a stream cannot be used.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioStreams.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TestAudio.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

AudioLayout layoutOf(int32_t inputChannels, int32_t outputChannels)
{
    AudioLayout layout;
    layout.inputChannels = inputChannels;
    layout.outputChannels = outputChannels;
    return layout;
}

// Input samples whose value is their index: frame f, channel c holds
// f * channels + c.
std::vector<int16_t> countingSamples(size_t n)
{
    std::vector<int16_t> samples(n);
    for (size_t i = 0; i < n; ++i)
        samples[i] = static_cast<int16_t>(i);
    return samples;
}

} // namespace

TEST(AudioStreams, ConsumersGetChannelZeroOfOneReadPerPass)
{
    struct ReadCase {
        int32_t channels;
        int32_t count;   // asked for
        int32_t copied;  // samples written to the destination
    };
    const ReadCase cases[] = {
        {1, 1024, 1024}, {4, 256, 256}, {4, 100, 100}, {4, 1024, 256}, {1, 0, 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.count));
        auto input = std::make_unique<ScriptedInput>(countingSamples(4096), c.channels);
        ScriptedInput* scripted = input.get();
        AudioStreams streams(layoutOf(c.channels, 1), std::move(input),
                             std::make_unique<CaptureOutput>(), false);
        const int32_t frames = 1024 / c.channels;
        for (int pass = 0; pass < 2; ++pass) {
            streams.inputStale = 1;
            for (int consumer = 0; consumer < 2; ++consumer) {
                std::vector<int16_t> destination(1100, -1);
                EXPECT_EQ(streams.readInputBlock(destination.data(), c.count), frames);
                for (int32_t i = 0; i < c.copied; ++i) {
                    ASSERT_EQ(destination[static_cast<size_t>(i)], (pass * frames + i) * c.channels)
                        << "sample " << i << " of consumer " << consumer << " in pass " << pass;
                }
                EXPECT_EQ(destination[static_cast<size_t>(c.copied)], -1)
                    << "nothing past the count or the block is written";
            }
            EXPECT_EQ(scripted->reads, pass + 1) << "a stale block is read even for a count of 0";
        }
    }
}

// A failed read is handed to every consumer of the pass and not retried
// within it.
TEST(AudioStreams, FailedReadIsSharedByThePass)
{
    auto input = std::make_unique<ScriptedInput>(countingSamples(1024), 1);
    ScriptedInput* scripted = input.get();
    scripted->fail = true;
    AudioStreams streams(layoutOf(1, 1), std::move(input), std::make_unique<CaptureOutput>(),
                         false);
    std::vector<int16_t> destination(1024);
    streams.inputStale = 1;
    EXPECT_EQ(streams.readInputBlock(destination.data(), 1024), -1);
    EXPECT_EQ(streams.readInputBlock(destination.data(), 1024), -1);
    EXPECT_EQ(scripted->reads, 1);

    scripted->fail = false;
    streams.inputStale = 1;
    EXPECT_EQ(streams.readInputBlock(destination.data(), 1024), 1024);

    AudioStreams missing(layoutOf(1, 1), std::make_unique<MissingInput>(),
                         std::make_unique<CaptureOutput>(), false);
    missing.inputStale = 1;
    EXPECT_EQ(missing.readInputBlock(destination.data(), 1024), -1);
}

TEST(AudioStreams, OutputTakesOneBlockOfTheLayoutsFrames)
{
    for (const int32_t channels : {1, 2, 4}) {
        SCOPED_TRACE(channels);
        auto output = std::make_unique<CaptureOutput>();
        output->channels = channels;
        CaptureOutput* capture = output.get();
        AudioStreams streams(layoutOf(1, channels), std::make_unique<MissingInput>(),
                             std::move(output), false);
        const std::vector<int16_t> block = countingSamples(1024);
        streams.writeOutputBlock(block.data());
        EXPECT_EQ(capture->blocks, 1u);
        EXPECT_EQ(capture->samples(), block);
    }
}

// An output that fails for good is reported once and replaced by a silent
// one: the server keeps running.
TEST(AudioStreams, FailedOutputGivesWayToASilentOne)
{
    class FailingOutput final : public AudioOutput {
    public:
        explicit FailingOutput(int* writes) : writes_(writes) {}
        bool write(const int16_t*, int32_t) override
        {
            ++*writes_;
            return false;
        }

    private:
        int* writes_;
    };
    int writes = 0;
    AudioStreams streams(layoutOf(1, 1), std::make_unique<MissingInput>(),
                         std::make_unique<FailingOutput>(&writes), false);
    const std::vector<int16_t> block(1024);
    const ConsoleText console = captureConsole([&] {
        for (int pass = 0; pass < 3; ++pass)
            streams.writeOutputBlock(block.data());
    });
    EXPECT_EQ(writes, 1);
    // Made without realtime: the stand-in runs unpaced, and the line says so.
    EXPECT_EQ(console.err, "ERROR: the audio output has failed; going on with a silent output "
                             "that runs unpaced\n");
}

// Files that cannot be opened: each is reported, the output goes on silent,
// every input read reports -1.
TEST(AudioStreams, UnusableFilesGiveSilentStandIns)
{
    AudioStreamOptions options;
    options.outputFile = "/nonexistent-dir/out.wav";
    options.inputFile = "/nonexistent-dir/in.wav";
    options.realtime = false;
    std::unique_ptr<AudioStreams> streams;
    const ConsoleText console =
        captureConsole([&] { streams = openAudioStreams(layoutOf(1, 1), options); });
    ASSERT_NE(streams, nullptr);
    const std::string& err = console.err;
    EXPECT_NE(err.find("ERROR: no audio input: every read of the input reports no data\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("ERROR: failed to open output file \"/nonexistent-dir/out.wav\"\n"
                       "/nonexistent-dir/out.wav: No such file or directory\n"
                       "ERROR: going on with a silent output that runs unpaced\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(console.out, "");

    std::vector<int16_t> block(1024, 5);
    streams->inputStale = 1;
    EXPECT_EQ(streams->readInputBlock(block.data(), 1024), -1);
    streams->writeOutputBlock(block.data());
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-dir"));
}
