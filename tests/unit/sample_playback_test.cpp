#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sounds/SampleFile.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/BareSoundContext.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/HrtfFixtures.h"
#include "tests/support/SpeakerLayouts.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

// A server with one listener, in a scratch working directory. Sample sounds
// get the fixed distance -1, which makes every gain exactly 1 in every mode,
// so that the output shows the file's samples unchanged.
class Playback {
public:
    explicit Playback(const TestServerOptions& options = {}) : t(options)
    {
        listener = t.createListener();
    }

    int32_t sample(const char* name)
    {
        t.command("server", "sample", name, listener);
        const int32_t handle = handleOf(t.client.receive());
        t.command("object", handle, "distance", -1.0f);
        return handle;
    }
    // The block that the last pass wrote.
    std::vector<int16_t> block()
    {
        return t.output().lastBlock(static_cast<size_t>(t.blockSize()));
    }
    std::vector<int16_t> nextBlock()
    {
        t.pass();
        return block();
    }
    SampleFile* sound(int32_t handle)
    {
        return dynamic_cast<SampleFile*>(t.db().findSound(handle));
    }
    // True when the client got "object" handle "stop".
    bool gotStop(int32_t handle, int timeoutMs = 200)
    {
        const auto reply = t.client.receive(timeoutMs);
        return reply && reply->address == "object" && reply->args.size() == 2 &&
               std::get<int32_t>(reply->args[0]) == handle &&
               std::get<std::string>(reply->args[1]) == "stop";
    }

    TemporaryWorkingDirectory directory;
    TestServer t;
    int32_t listener = 0;
};

std::vector<int16_t> distinctSamples(size_t count, int step = 97)
{
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(static_cast<int>((i * step) % 60000) - 30000);
    return samples;
}

// The block that the nearest-earlier-frame rate pick gives for block `index` of a
// mono file rendered at `outputRate` with `framesPerBlock` output frames:
// frame i takes file frame (i * fileRate) / outputRate of the block's file
// frames, and the last file frame where that runs one past them.
std::vector<int16_t> pickedBlock(const std::vector<int16_t>& file, int64_t fileRate,
                                 int64_t outputRate, int64_t framesPerBlock, int64_t index)
{
    const int64_t n = framesPerBlock * fileRate / outputRate;
    std::vector<int16_t> block(static_cast<size_t>(framesPerBlock));
    for (int64_t i = 0; i < framesPerBlock; ++i) {
        const int64_t j = std::min(i * fileRate / outputRate, n - 1);
        const auto at = static_cast<size_t>(index * n + j);
        block[static_cast<size_t>(i)] = at < file.size() ? file[at] : 0;
    }
    return block;
}

std::vector<int16_t> slice(const std::vector<int16_t>& v, size_t from, size_t count)
{
    std::vector<int16_t> out(count, 0);
    for (size_t i = 0; i < count && from + i < v.size(); ++i)
        out[i] = v[from + i];
    return out;
}

} // namespace

TEST(SamplePlayback, EachFileTypePlaysItsFirstChannelThroughTheConversionTable)
{
    // Frames of 1500 distinct values: a block and a half at equal rates.
    constexpr int kFrames = 1500;
    const struct {
        const char* name;
        AudioFileSpec spec;
    } cases[] = {
        {"mono.aiff", {AF_FILE_AIFF, 1, AF_SAMPFMT_TWOSCOMP, 16}},
        {"mono.aifc", {AF_FILE_AIFFC, 1, AF_SAMPFMT_TWOSCOMP, 16}},
        {"mono.wav", {AF_FILE_WAVE, 1, AF_SAMPFMT_TWOSCOMP, 16}},
        {"mono.au", {AF_FILE_NEXTSND, 1, AF_SAMPFMT_TWOSCOMP, 16}},
        {"stereo.wav", {AF_FILE_WAVE, 2, AF_SAMPFMT_TWOSCOMP, 16}},
        {"quad.aiff", {AF_FILE_AIFF, 4, AF_SAMPFMT_TWOSCOMP, 16}},
        {"unsigned8.wav", {AF_FILE_WAVE, 1, AF_SAMPFMT_UNSIGNED, 8}},
        {"signed8.aiff", {AF_FILE_AIFF, 1, AF_SAMPFMT_TWOSCOMP, 8}},
        {"stereo8.wav", {AF_FILE_WAVE, 2, AF_SAMPFMT_UNSIGNED, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Playback p;
        const int width = c.spec.sampleWidth / 8;
        const auto channels = static_cast<size_t>(c.spec.channels);
        std::vector<unsigned char> bytes(kFrames * channels * static_cast<size_t>(width));
        std::vector<int16_t> expected(kFrames);
        for (size_t i = 0; i < kFrames; ++i) {
            for (size_t ch = 0; ch < channels; ++ch) {
                // Channel 0 runs through every value; the others hold
                // values that must never be heard.
                const int v = ch == 0 ? static_cast<int>((i * 97) % 65536) : 0x5A5A;
                unsigned char* at = bytes.data() + (i * channels + ch) * static_cast<size_t>(width);
                if (width == 2) {
                    const auto s = static_cast<int16_t>(v - 32768);
                    std::memcpy(at, &s, 2);
                    if (ch == 0)
                        expected[i] = s;
                } else {
                    *at = static_cast<unsigned char>(v);
                    if (ch == 0) {
                        const int byte = v & 0xFF;
                        const bool isUnsigned = c.spec.sampleFormat == AF_SAMPFMT_UNSIGNED;
                        expected[i] = static_cast<int16_t>(
                            isUnsigned ? (byte - 128) * 256 : static_cast<int8_t>(byte) * 256);
                    }
                }
            }
        }
        ASSERT_TRUE(writeAudioFile(c.name, c.spec, bytes.data(), kFrames));
        const int32_t h = p.sample(c.name);
        p.t.command("object", h, "play");
        EXPECT_EQ(p.block(), slice(expected, 0, 1024));
        EXPECT_FALSE(p.gotStop(h, 0));
        // The block that reaches the end is rendered with a silent tail,
        // then the client hears of it and the sound stops.
        EXPECT_EQ(p.nextBlock(), slice(expected, 1024, 1024));
        EXPECT_TRUE(p.gotStop(h));
        EXPECT_FALSE(p.sound(h)->isPlaying());
        EXPECT_EQ(p.nextBlock(), std::vector<int16_t>(1024, 0));
        // Stopped at the end means rewound: "play" starts again.
        p.t.command("object", h, "play");
        EXPECT_EQ(p.block(), slice(expected, 0, 1024));
    }
}

TEST(SamplePlayback, RatesOtherThanTheOutputRatePickTheNearestEarlierFrameEachBlock)
{
    // 22050 Hz output, mono: 1024 output frames per block. 8000 Hz reads 371
    // file frames a block, and its last output frames reach one past them.
    for (const int rate : {44100, 22050, 8000, 4200000}) {
        SCOPED_TRACE(rate);
        Playback p;
        const int64_t n = int64_t{1024} * rate / 22050;
        const std::vector<int16_t> file = distinctSamples(static_cast<size_t>(n * 3 + 10));
        AudioFileSpec spec;
        spec.rate = rate;
        ASSERT_TRUE(writeAudioFile("rate.wav", spec, file));
        const int32_t h = p.sample("rate.wav");
        EXPECT_EQ(p.sound(h)->fileFramesPerBlock, n);
        p.t.command("object", h, "play");
        EXPECT_EQ(p.block(), pickedBlock(file, rate, 22050, 1024, 0));
        EXPECT_EQ(p.nextBlock(), pickedBlock(file, rate, 22050, 1024, 1));
        EXPECT_EQ(p.nextBlock(), pickedBlock(file, rate, 22050, 1024, 2));
    }
}

TEST(SamplePlayback, StereoAndQuadBlocksCarryEachPickOnEveryChannel)
{
    // A 22050 Hz file on a 44100 Hz stereo output reads 256 file frames per
    // 512-frame block and uses each twice, on both channels.
    const struct {
        int32_t mode;
        int channels;
    } cases[] = {{kModeStereo, 2}, {kModeQuad, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        TestServerOptions options;
        options.spatialization = c.mode;
        options.srate = 44100;
        Playback p(options);
        const std::vector<int16_t> file = distinctSamples(4000);
        ASSERT_TRUE(writeAudioFile("half.wav", {}, file));
        const int32_t h = p.sample("half.wav");
        const int frames = 1024 / c.channels;
        p.t.command("object", h, "play");
        for (int b = 0; b < 2; ++b) {
            const std::vector<int16_t> block = b == 0 ? p.block() : p.nextBlock();
            const std::vector<int16_t> mono = pickedBlock(file, 22050, 44100, frames, b);
            std::vector<int16_t> expected;
            for (const int16_t s : mono)
                expected.insert(expected.end(), static_cast<size_t>(c.channels), s);
            EXPECT_EQ(block, expected) << "block " << b;
        }
    }
}

TEST(SamplePlayback, TheGainIsAppliedAndTruncatedTowardZero)
{
    Playback p;
    const std::vector<int16_t> file{-3, 3, -1, 1, 32767, -32768, 5};
    ASSERT_TRUE(writeAudioFile("gain.wav", {}, file));
    const int32_t h = p.sample("gain.wav");
    p.t.command("object", h, "amplitude", 0.5f);
    p.t.command("object", h, "play");
    EXPECT_EQ(slice(p.block(), 0, 8), (std::vector<int16_t>{-1, 1, 0, 0, 16383, -16384, 2, 0}));
}

TEST(SamplePlayback, ALoopingFileShorterThanABlockRepeatsWithoutAReply)
{
    Playback p;
    const std::vector<int16_t> file = distinctSamples(300);
    ASSERT_TRUE(writeAudioFile("short.aiff", {AF_FILE_AIFF}, file));
    const int32_t h = p.sample("short.aiff");
    p.t.command("object", h, "LOOP", 1);
    p.t.command("object", h, "play");
    for (size_t b = 0; b < 3; ++b) {
        const std::vector<int16_t> block = b == 0 ? p.block() : p.nextBlock();
        std::vector<int16_t> expected(1024);
        for (size_t i = 0; i < 1024; ++i)
            expected[i] = file[(b * 1024 + i) % file.size()];
        EXPECT_EQ(block, expected) << "block " << b;
    }
    EXPECT_FALSE(p.gotStop(h, 50));
    EXPECT_TRUE(p.sound(h)->isPlaying());
}

TEST(SamplePlayback, LoopOffDuringPlaybackStopsAtTheNextEnd)
{
    Playback p;
    const std::vector<int16_t> file = distinctSamples(1500);
    ASSERT_TRUE(writeAudioFile("loop.wav", {}, file));
    const int32_t h = p.sample("loop.wav");
    p.t.command("object", h, "loop", 1);
    p.t.command("object", h, "play");  // frames 0..1023
    // The end passes: frames 1024..1499, then 0..547.
    std::vector<int16_t> wrapped = slice(file, 1024, 476);
    const std::vector<int16_t> head = slice(file, 0, 548);
    wrapped.insert(wrapped.end(), head.begin(), head.end());
    EXPECT_EQ(p.nextBlock(), wrapped);
    EXPECT_FALSE(p.gotStop(h, 50));
    p.t.command("object", h, "loop", 0);  // frames 548..1499, then silence
    EXPECT_EQ(p.block(), slice(file, 548, 1024));
    EXPECT_TRUE(p.gotStop(h));
    EXPECT_FALSE(p.sound(h)->isPlaying());
}

TEST(SamplePlayback, PauseKeepsThePositionStopRewindsKillCloses)
{
    Playback p;
    const std::vector<int16_t> file = distinctSamples(5000);
    ASSERT_TRUE(writeAudioFile("long.au", {AF_FILE_NEXTSND}, file));
    const int32_t h = p.sample("long.au");
    p.t.command("object", h, "play");
    EXPECT_EQ(p.block(), slice(file, 0, 1024));
    p.t.command("object", h, "pause");
    EXPECT_EQ(p.block(), std::vector<int16_t>(1024, 0));
    p.t.command("object", h, "play");
    EXPECT_EQ(p.block(), slice(file, 1024, 1024));
    p.t.command("object", h, "stop");
    EXPECT_EQ(p.block(), std::vector<int16_t>(1024, 0));
    p.t.command("object", h, "play");
    EXPECT_EQ(p.block(), slice(file, 0, 1024));
    // "stop" sends nothing; only the end of the file does.
    EXPECT_FALSE(p.gotStop(h, 50));
    p.t.command("object", h, "kill");
    EXPECT_EQ(p.sound(h), nullptr);
    EXPECT_EQ(p.block(), std::vector<int16_t>(1024, 0));
}

TEST(SamplePlayback, KillClosesTheFileAtOnce)
{
    TemporaryWorkingDirectory directory;
    BareSoundContext context;
    const SpatialSettings settings;
    writeRawFile("voice.raw", distinctSamples(10));
    ASSERT_TRUE(writeAudioFile("voice.wav", {}, distinctSamples(10)));
    SampleFile raw(&context, 1, &settings, "voice.raw");
    SampleFile library(&context, 1, &settings, "voice.wav");
    for (SampleFile* s : {&raw, &library}) {
        s->play();
        s->kill();
        EXPECT_TRUE(s->isKilled());
        EXPECT_FALSE(s->fileIsUsable());
        EXPECT_FALSE(s->isPlaying());
    }
}

TEST(SamplePlayback, LoopCommandIsCaseBlindAndTakesAnInt32Only)
{
    Playback p;
    ASSERT_TRUE(writeAudioFile("a.wav", {}, distinctSamples(10)));
    const int32_t h = p.sample("a.wav");
    p.t.command("object", h, "LoOp", 7);
    EXPECT_EQ(p.sound(h)->getLoop(), 7);
    std::string out;
    {
        ConsoleCapture console;
        p.t.command("object", h, "loop", 0.5f);
        out = console.out();
    }
    EXPECT_EQ(p.sound(h)->getLoop(), 7);
    EXPECT_NE(out.find("got \",isf\", expected \",isi\""), std::string::npos) << out;
    // "loop" neither starts nor restarts playback.
    EXPECT_FALSE(p.sound(h)->isPlaying());
}

TEST(SamplePlayback, RawFilesPlayAtTheOutputRateAndDropAHalfSampleAtTheirEnd)
{
    const std::vector<int16_t> samples{1000, -2000, 3000};
    const std::vector<unsigned char> halfSample{0x7F};
    for (const int looping : {0, 1}) {
        SCOPED_TRACE(looping);
        Playback p;
        writeRawFile("odd.raw", samples, halfSample);
        const int32_t h = p.sample("odd.raw");
        p.t.command("object", h, "loop", looping);
        p.t.command("object", h, "play");
        std::vector<int16_t> expected(1024, 0);
        for (size_t i = 0; i < (looping ? expected.size() : samples.size()); ++i)
            expected[i] = samples[i % samples.size()];
        EXPECT_EQ(p.block(), expected);
        EXPECT_EQ(p.gotStop(h, looping ? 50 : 200), !looping);
        EXPECT_EQ(p.sound(h)->fileRate, p.t.settings.srate);
    }
}

TEST(SamplePlayback, EmptyFilesStopAtOnceOrFailWhenLooping)
{
    const struct {
        const char* name;
        bool raw;
        int looping;
        const char* errorLine;  // empty: one silent block and the reply
    } cases[] = {
        {"empty.wav", false, 0, ""},
        {"empty.raw", true, 0, ""},
        {"empty.wav", false, 1, "empty.wav: No data available\n"},
        {"empty.raw", true, 1, "empty.raw: No data available\n"},
        // Half a sample is no sample to loop.
        {"half.raw", true, 1, "half.raw: No data available\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.looping ? " looping" : ""));
        Playback p;
        if (std::string(c.name) == "half.raw")
            writeRawFile(c.name, {}, {0x01});
        else if (c.raw)
            writeRawFile(c.name, {});
        else
            ASSERT_TRUE(writeAudioFile(c.name, {}, std::vector<int16_t>{}));
        const int32_t h = p.sample(c.name);
        p.t.command("object", h, "loop", c.looping);
        const size_t blocksBefore = p.t.output().blocks;
        std::string err;
        {
            ConsoleCapture console;
            p.t.command("object", h, "play");
            err = console.err();
        }
        EXPECT_EQ(err, c.errorLine);
        EXPECT_EQ(p.t.output().blocks, blocksBefore + 1);
        EXPECT_EQ(p.block(), std::vector<int16_t>(1024, 0));
        EXPECT_EQ(p.gotStop(h, *c.errorLine ? 50 : 200), *c.errorLine == '\0');
        EXPECT_FALSE(p.sound(h)->isPlaying());
    }
}

TEST(SamplePlayback, AReadErrorPrintsTheSystemErrorLineStopsAndMixesNothing)
{
    // Reading the process's own memory at offset 0 fails with an I/O error.
    Playback p;
    ASSERT_EQ(::symlink("/proc/self/mem", "broken.raw"), 0);
    const int32_t h = p.sample("broken.raw");
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string err;
        {
            ConsoleCapture console;
            p.t.command("object", h, "play");
            err = console.err();
        }
        EXPECT_EQ(err, "broken.raw: Input/output error\n");
        EXPECT_EQ(p.block(), std::vector<int16_t>(1024, 0));
        EXPECT_FALSE(p.sound(h)->isPlaying());
        EXPECT_FALSE(p.gotStop(h, 50));
    }
}

TEST(SamplePlayback, AFileRateBelowOneFramePerBlockStillAdvancesAFrameEachBlock)
{
    // 10 Hz at 22050 Hz would give 0 file frames per block: each block takes
    // one, held for the whole block, so the file plays through and ends.
    Playback p;
    AudioFileSpec spec;
    spec.rate = 10;
    ASSERT_TRUE(writeAudioFile("slow.wav", spec, std::vector<int16_t>{100, 200}));
    const int32_t h = p.sample("slow.wav");
    EXPECT_EQ(p.sound(h)->fileFramesPerBlock, 1);
    p.t.command("object", h, "play");
    EXPECT_EQ(p.block(), std::vector<int16_t>(1024, 100));
    EXPECT_EQ(p.nextBlock(), std::vector<int16_t>(1024, 200));
    EXPECT_FALSE(p.gotStop(h, 50));
    EXPECT_EQ(p.nextBlock(), std::vector<int16_t>(1024, 0));
    EXPECT_TRUE(p.gotStop(h));
}

TEST(SamplePlayback, WithoutAudioStreamsTheBuffersAreMadeAtPlayForTheSoundsRate)
{
    // A context without streams cannot tell the output rate at opening; the
    // first "play" opens the file again for the sound's rate, as the first
    // block would.
    TemporaryWorkingDirectory directory;
    BareSoundContext context;
    const SpatialSettings settings;
    const std::vector<int16_t> file = distinctSamples(3000);
    AudioFileSpec spec;
    spec.rate = 8000;
    ASSERT_TRUE(writeAudioFile("a.wav", spec, file));
    SampleFile s(&context, 1, &settings, "a.wav");
    s.setSampleRate(44100);
    s.play();
    EXPECT_EQ(s.fileFramesPerBlock, 1024 * 8000 / 44100);
    PassContext pass;
    pass.frames = 1024;
    std::vector<float> mono(1024);
    ASSERT_TRUE(s.produce(pass, mono.data()));
    EXPECT_EQ(std::vector<int16_t>(mono.begin(), mono.end()), pickedBlock(file, 8000, 44100, 1024, 0));
}

namespace {

// The magnitude of a response at a frequency given in cycles per sample.
double gainAt(const std::vector<float>& response, double cycles)
{
    double re = 0.0, im = 0.0;
    for (size_t n = 0; n < response.size(); ++n) {
        re += response[n] * std::cos(2.0 * M_PI * cycles * static_cast<double>(n));
        im -= response[n] * std::sin(2.0 * M_PI * cycles * static_cast<double>(n));
    }
    return std::hypot(re, im);
}

} // namespace

// The binaural and speaker-array renderers take a sample file's block as they
// take a tone's, whether the file is decoded whole or streamed: a looping
// file of a 2205 Hz sine at one side is louder in the near ear by the set's
// own level difference at that frequency, and one straight ahead of a ring of
// eight plays on the speaker ahead alone (at 90 degrees left, on the third).
TEST(SamplePlayback, HrtfAndArrayPlaceAFileLikeAnyOtherSound)
{
    const struct {
        const char* what;
        int32_t mode;
        std::vector<Vec3> speakers;
        Vec3 position;
        int channels;
        int loudest;
    } cases[] = {
        // Positions 5 units away.
        {"hrtf, left", kModeHrtf, {}, {-5.0f, 0.0f, 0.0f}, 2, 0},
        {"hrtf, right", kModeHrtf, {}, {5.0f, 0.0f, 0.0f}, 2, 1},
        {"array, ahead", kModeArray, ringSpeakers(8, 0.0), {0.0f, 0.0f, -5.0f}, 8, 0},
        {"array, left", kModeArray, ringSpeakers(8, 0.0), {-5.0f, 0.0f, 0.0f}, 8, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryWorkingDirectory directory;
        TestServerOptions options;
        options.spatialization = c.mode;
        options.speakers = c.speakers;
        options.soundfilter = 1.0f;
        TestServer t(options);
        // 4410 frames at 22050 Hz hold 441 whole periods, so the loop is seamless.
        std::vector<int16_t> file(4410);
        for (size_t i = 0; i < file.size(); ++i)
            file[i] = static_cast<int16_t>(2000.0 * std::sin(0.2 * M_PI * static_cast<double>(i)));
        ASSERT_TRUE(writeAudioFile("sine.wav", {}, file));
        const int32_t listener = t.createListener();
        t.command("server", "sample", "sine.wav", listener);
        const int32_t h = handleOf(t.client.receive());
        t.command("object", h, "position", c.position.x, c.position.y, c.position.z);
        t.command("object", h, "loop", 1);
        t.command("object", h, "play");
        t.pass(8);  // past the choice of direct sounds and any filter crossfade
        ASSERT_TRUE(dynamic_cast<SampleFile*>(t.db().findSound(h))->isPlaying());

        const size_t channels = static_cast<size_t>(c.channels);
        const size_t frames = static_cast<size_t>(t.blockSize()) / channels;
        const std::vector<int16_t> block = t.output().lastBlock(frames * channels);
        std::vector<double> rms(channels, 0.0);
        for (size_t f = 0; f < frames; ++f)
            for (size_t ch = 0; ch < channels; ++ch)
                rms[ch] += std::pow(block[f * channels + ch], 2.0) / static_cast<double>(frames);
        for (double& r : rms)
            r = std::sqrt(r);
        const auto loudest = static_cast<size_t>(c.loudest);
        // Well above the rounding, and clear of the rails (which would flatten
        // the level difference).
        EXPECT_GT(rms[loudest], 300.0);
        for (const int16_t sample : block)
            ASSERT_LT(std::abs(sample), 30000);
        for (size_t ch = 0; ch < channels; ++ch) {
            if (ch == loudest)
                continue;
            if (c.mode == kModeHrtf) {
                // The level difference of the set's own responses at the tone.
                const LibraryFilter set = libraryFilter(Vec3{c.position.x / 5.0f, 0.0f, 0.0f});
                const double setDb =
                    20.0 * std::log10(gainAt(set.left, 0.1) / gainAt(set.right, 0.1));
                const double gotDb = 20.0 * std::log10(rms[0] / rms[1]);
                EXPECT_NEAR(gotDb, setDb, 0.5);
                EXPECT_GT(std::abs(gotDb), 3.0);
            } else {
                EXPECT_LT(rms[ch], 2e-3 * rms[loudest]) << "speaker " << ch;
            }
        }
    }
}
