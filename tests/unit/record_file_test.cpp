// The recorder: what it writes per block in each layout, its gain, the
// lifecycle of its file, and the lines of a failed open or write.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "sounds/RecordFile.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/RecordingFixtures.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

// Not a multiple of any block size, so that the seam of the looping input
// lands inside a block.
constexpr int32_t kScriptFrames = 3001;

int16_t rampValue(int64_t frame)
{
    return static_cast<int16_t>(frame % kScriptFrames - 1500);
}

// Interleaved input whose channel 0 is a ramp; the other channels hold a
// value that channel 0 never takes.
std::vector<int16_t> rampInput(int channels)
{
    std::vector<int16_t> samples;
    for (int32_t frame = 0; frame < kScriptFrames; ++frame) {
        samples.push_back(rampValue(frame));
        for (int c = 1; c < channels; ++c)
            samples.push_back(static_cast<int16_t>(20000 + c));
    }
    return samples;
}

// Channel 0 of the input blocks `blocks` (0 = the first block ever read).
std::vector<int16_t> rampBlocks(const std::vector<int>& blocks, int32_t framesPerBlock)
{
    std::vector<int16_t> samples;
    for (int block : blocks)
        for (int32_t i = 0; i < framesPerBlock; ++i)
            samples.push_back(rampValue(static_cast<int64_t>(block) * framesPerBlock + i));
    return samples;
}

int32_t createRecorder(TestServer& t, const char* name, int32_t listener)
{
    t.command("server", "recordfile", name, listener);
    return handleOf(t.client.receive());
}

RecordFile* recorderOf(TestServer& t, int32_t handle)
{
    return dynamic_cast<RecordFile*>(t.db().findSound(handle));
}

} // namespace

TEST(RecordFile, WritesChannelZeroOfEachBlockAtTheInputRate)
{
    struct Case {
        const char* name;
        int32_t mode;
        int inputChannels;
        int32_t framesPerBlock;
        int rate;
    };
    const Case cases[] = {
        {"mono", kModeNone, 1, 1024, 22050},
        {"stereo: one input channel at twice the rate", kModeStereo, 1, 1024, 44100},
        {"quad: the first of four input channels", kModeQuad, 4, 256, 22050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryWorkingDirectory scratch;
        TestServerOptions options;
        options.spatialization = c.mode;
        options.input = rampInput(c.inputChannels);
        TestServer t(options);
        const int32_t listener = t.createListener();
        const int32_t recorder = createRecorder(t, "take.aiff", listener);
        t.command("object", recorder, "record");
        t.pass(2);
        t.command("object", recorder, "stop");

        EXPECT_EQ(t.input()->reads, 3);
        const RecordedFile file = readRecordedFile("take.aiff");
        ASSERT_TRUE(file.opened);
        EXPECT_EQ(file.fileFormat, AF_FILE_AIFF);
        EXPECT_EQ(formType("take.aiff"), "AIFF");
        EXPECT_EQ(file.channels, 1);
        EXPECT_EQ(file.rate, c.rate);
        EXPECT_EQ(file.sampleFormat, AF_SAMPFMT_TWOSCOMP);
        EXPECT_EQ(file.sampleWidth, 16);
        EXPECT_EQ(file.frames, 3 * c.framesPerBlock);
        EXPECT_EQ(file.samples, rampBlocks({0, 1, 2}, c.framesPerBlock));

        EXPECT_EQ(soxInfo("-t", "take.aiff"), "aiff");
        EXPECT_EQ(soxInfo("-r", "take.aiff"), std::to_string(c.rate));
        EXPECT_EQ(soxInfo("-c", "take.aiff"), "1");
        EXPECT_EQ(soxInfo("-b", "take.aiff"), "16");
        EXPECT_EQ(soxInfo("-s", "take.aiff"), std::to_string(3 * c.framesPerBlock));
    }
}

TEST(RecordFile, ScalesBySoundGainTruncatingTowardZero)
{
    struct Case {
        float amplitude;
        std::vector<int16_t> input;
        std::vector<int16_t> expected;
    };
    const Case cases[] = {
        {0.5f, {-3, 3, -1, 1, 32767, -32768, 0, 101}, {-1, 1, 0, 0, 16383, -16384, 0, 50}},
        {1.0f, {32767, -32768, 5, -5}, {32767, -32768, 5, -5}},
        // An overload clips, as every conversion to samples in the server does.
        {2.0f, {20000, -20000, 3, -3}, {32767, -32768, 6, -6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amplitude);
        TemporaryWorkingDirectory scratch;
        TestServerOptions options;
        options.input = c.input;
        TestServer t(options);
        const int32_t recorder = createRecorder(t, "gain.aiff", t.createListener());
        t.command("object", recorder, "amplitude", c.amplitude);
        t.command("object", recorder, "record");
        t.command("object", recorder, "stop");

        const RecordedFile file = readRecordedFile("gain.aiff");
        ASSERT_EQ(file.samples.size(), 1024u);
        for (size_t i = 0; i < file.samples.size(); ++i)
            ASSERT_EQ(file.samples[i], c.expected[i % c.expected.size()]) << "sample " << i;
    }
}

// Each step is one pass: an object command to the recorder, a server
// command, or "-" for a pass without a message.
TEST(RecordFile, LifecycleOfTheFile)
{
    struct Case {
        const char* name;
        std::vector<const char*> steps;
        std::vector<int> blocksInFile;  // input blocks the finished file holds
        bool gone;                      // the recorder has left the table
    };
    const Case cases[] = {
        {"record, passes, stop", {"record", "-", "-", "stop"}, {0, 1, 2}, false},
        {"the command in capitals", {"RECORD", "-", "Stop"}, {0, 1}, false},
        {"stop then record starts afresh", {"record", "-", "-", "stop", "record", "stop"}, {3}, false},
        {"pause keeps the file, appends nothing", {"record", "-", "pause", "-", "-", "stop"}, {0, 1}, false},
        {"record while recording completes the first file", {"record", "-", "record", "-", "stop"}, {2, 3}, false},
        {"record while paused completes the first file", {"record", "-", "pause", "record", "-", "stop"}, {2, 3}, false},
        {"kill completes the file", {"record", "-", "-", "kill"}, {0, 1, 2}, true},
        {"kill while paused completes the file", {"record", "pause", "kill"}, {0}, true},
        {"a table reset completes the file", {"record", "-", "reset"}, {0, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryWorkingDirectory scratch;
        TestServerOptions options;
        options.input = rampInput(1);
        TestServer t(options);
        const int32_t listener = t.createListener();
        const int descriptors = openDescriptors();
        const int32_t recorder = createRecorder(t, "life.aiff", listener);
        for (const std::string step : c.steps) {
            if (step == "-")
                t.pass();
            else if (step == "reset")
                t.command("server", "reset");
            else
                t.command("object", recorder, step.c_str());
        }
        EXPECT_EQ(recorderOf(t, recorder) == nullptr, c.gone);
        EXPECT_EQ(openDescriptors(), descriptors) << "a file was left open";

        const RecordedFile file = readRecordedFile("life.aiff");
        ASSERT_TRUE(file.opened);
        EXPECT_EQ(file.frames, static_cast<int64_t>(c.blocksInFile.size()) * 1024);
        EXPECT_EQ(file.samples, rampBlocks(c.blocksInFile, 1024));
    }
}

TEST(RecordFile, WithoutRecordNoFileAndPlayOnlySaysSo)
{
    TemporaryWorkingDirectory scratch;
    TestServerOptions options;
    options.input = rampInput(1);
    TestServer t(options);
    const int32_t recorder = createRecorder(t, "never.aiff", t.createListener());
    {
        ConsoleCapture console;
        t.command("object", recorder, "play");
        EXPECT_EQ(console.out(), "play not implemented with RecordFile\n");
    }
    t.pass(3);
    EXPECT_EQ(recorderOf(t, recorder)->isPlaying(), 0);
    t.command("object", recorder, "stop");
    t.command("object", recorder, "kill");
    EXPECT_EQ(t.input()->reads, 0);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST(RecordFile, FailedOpenIsReportedAndALaterRecordTriesAgain)
{
    TemporaryWorkingDirectory scratch;
    TestServerOptions options;
    options.input = rampInput(1);
    TestServer t(options);
    const int32_t recorder = createRecorder(t, "later/take.aiff", t.createListener());
    {
        ConsoleCapture console;
        t.command("object", recorder, "record");
        EXPECT_EQ(console.err(), "ERROR: failed to open recording \"later/take.aiff\"\n"
                                 "afOpenFile: No such file or directory\n");
    }
    // The state "open failed": recording, no file, nothing rendered.
    const RecordFile* state = recorderOf(t, recorder);
    EXPECT_TRUE(state->isRecording());
    EXPECT_FALSE(state->hasOpenFile());
    t.pass(2);
    EXPECT_EQ(t.input()->reads, 0);

    std::filesystem::create_directory("later");
    t.command("object", recorder, "record");
    t.command("object", recorder, "stop");
    EXPECT_EQ(readRecordedFile("later/take.aiff").samples, rampBlocks({0}, 1024));
}

// A file-size limit makes the writes fail with EFBIG, as a full disk would
// make them fail with ENOSPC.
TEST(RecordFile, FailingWriteIsReportedOnceAndRecordingGoesOn)
{
    TemporaryWorkingDirectory scratch;
    TestServerOptions options;
    options.input = rampInput(1);
    TestServer t(options);
    const int32_t recorder = createRecorder(t, "full.aiff", t.createListener());
    t.command("object", recorder, "record");
    const off_t headerAndOneBlock = static_cast<off_t>(std::filesystem::file_size("full.aiff"));

    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    limited.rlim_cur = static_cast<rlim_t>(headerAndOneBlock);
    std::string errors;
    {
        ConsoleCapture console;
        setrlimit(RLIMIT_FSIZE, &limited);
        t.pass(4);
        setrlimit(RLIMIT_FSIZE, &previous);
        errors = console.err();
    }
    std::signal(SIGXFSZ, previousHandler);

    const std::string line = "ERROR: failed to write to recording \"full.aiff\" (0 of 1024 "
                             "frames written); recording goes on\nafWriteFrames: File too large\n";
    EXPECT_NE(errors.find(line), std::string::npos) << errors;
    EXPECT_EQ(errors.find("ERROR: failed to write"), errors.rfind("ERROR: failed to write"))
        << "reported more than once:\n" << errors;

    // Room again: the next blocks are appended and the file completes.
    t.pass(2);
    t.command("object", recorder, "stop");
    const RecordedFile file = readRecordedFile("full.aiff");
    EXPECT_EQ(file.frames, 3 * 1024);
    EXPECT_EQ(file.samples, rampBlocks({0, 5, 6}, 1024));
}

// A server killed outright never completes the file: what it leaves must
// state nearly all of it. The header is brought up to date after the first
// block, then whenever a second of input (22050 frames, 22 blocks) has been
// written since.
TEST(RecordFile, HeaderStatesTheFramesAboutOnceASecond)
{
    TemporaryWorkingDirectory scratch;
    TestServerOptions options;
    options.input = rampInput(1);
    TestServer t(options);
    const int32_t recorder = createRecorder(t, "open.aiff", t.createListener());
    std::vector<int> blocks;
    const auto recorded = [&](int count) {
        while (static_cast<int>(blocks.size()) < count)
            blocks.push_back(static_cast<int>(blocks.size()));
        return rampBlocks(blocks, 1024);
    };
    t.command("object", recorder, "record");
    EXPECT_EQ(readRecordedFile("open.aiff").samples, recorded(1));
    EXPECT_EQ(soxInfo("-s", "open.aiff"), "1024");
    t.pass(21);
    EXPECT_EQ(readRecordedFile("open.aiff").frames, 1024) << "21 blocks are less than a second";
    t.pass(1);
    EXPECT_EQ(readRecordedFile("open.aiff").samples, recorded(23));
    EXPECT_EQ(soxInfo("-s", "open.aiff"), std::to_string(23 * 1024));

    // Writing goes on after an update, and the completed file holds it all.
    t.pass(3);
    t.command("object", recorder, "stop");
    const RecordedFile file = readRecordedFile("open.aiff");
    EXPECT_EQ(file.frames, 26 * 1024);
    EXPECT_EQ(file.samples, recorded(26));
}

// The header's sizes are 32-bit byte counts: a longer take would wrap them.
// The limit is lowered here so that it is reached in a few blocks.
TEST(RecordFile, AtTheSizeLimitTheFileIsCompletedAndRecordingStops)
{
    TemporaryWorkingDirectory scratch;
    TestServerOptions options;
    options.input = rampInput(1);
    TestServer t(options);
    const int32_t recorder = createRecorder(t, "long.aiff", t.createListener());
    recorderOf(t, recorder)->setMaxFrames(3 * 1024 + 100);
    std::string errors;
    {
        ConsoleCapture console;
        t.command("object", recorder, "record");
        t.pass(5);
        errors = console.err();
    }
    EXPECT_EQ(errors, "ERROR: recording \"long.aiff\" reached the most an AIFF file can hold "
                      "(3072 frames); the file is complete and recording stops\n");
    EXPECT_FALSE(recorderOf(t, recorder)->isPlaying());
    const RecordedFile file = readRecordedFile("long.aiff");
    EXPECT_EQ(file.frames, 3 * 1024);
    EXPECT_EQ(file.samples, rampBlocks({0, 1, 2}, 1024));
}
