/*
 * Checks how SampleFile describes and reports the files it opens: accepted formats fill in
 * channels, width, bytes per frame and a truncated rate, raw files take a fixed 16-bit mono
 * description and the sound's own rate, and unusable files print their warning and error lines in
 * a set order and then never play. load() constructs the SampleFile inside a console capture, so
 * whatever the constructor prints is split into lines for comparison. The fixture gives each test
 * its own temporary working directory and a bare context. A last test goes through a TestServer to
 * check how the "sample" command uses the search path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sounds/SampleFile.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/BareSoundContext.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

// A loaded sound with the lines its construction printed, split by serverLines, on standard output
// and standard error.
struct Loaded {
    std::unique_ptr<SampleFile> sound;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

Loaded load(BareSoundContext& context, const char* name)
{
    // Static, so the settings whose address the sound receives outlive this call and every sound
    // made from it.
    static const SpatialSettings settings;
    Loaded loaded;
    // The capture starts before the SampleFile is built, because opening and checking the file
    // happen in its constructor.
    ConsoleCapture console;
    loaded.sound = std::make_unique<SampleFile>(&context, 1, &settings, name);
    loaded.out = serverLines(console.out());
    loaded.err = serverLines(console.err());
    return loaded;
}

std::vector<int16_t> ramp(size_t count)
{
    std::vector<int16_t> samples(count);
    // Values step by 7 and stay within int16_t for the sizes used here; ramp(2000) reaches 13993.
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(i * 7);
    return samples;
}

class SampleLoading : public ::testing::Test {
protected:
    // Declared first, so the working directory exists before the context is built and outlasts it.
    TemporaryWorkingDirectory directory;
    BareSoundContext context;
};

} // namespace

TEST_F(SampleLoading, AcceptedFilesGiveTheirDescription)
{
    // bytesPerSample follows the width: 8-bit formats take 1 byte and 16-bit formats take 2.
    const struct {
        const char* name;
        AudioFileSpec spec;
        int32_t bytesPerSample;
        int32_t fileRate;
    } cases[] = {
        {"unsigned8.wav", {AF_FILE_WAVE, 1, AF_SAMPFMT_UNSIGNED, 8, 22050.0}, 1, 22050},
        {"signed8.aiff", {AF_FILE_AIFF, 1, AF_SAMPFMT_TWOSCOMP, 8, 22050.0}, 1, 22050},
        {"stereo.aiff", {AF_FILE_AIFF, 2, AF_SAMPFMT_TWOSCOMP, 16, 44100.0}, 2, 44100},
        {"mono.aifc", {AF_FILE_AIFFC, 1, AF_SAMPFMT_TWOSCOMP, 16, 44100.0}, 2, 44100},
        {"mono.au", {AF_FILE_NEXTSND, 1, AF_SAMPFMT_TWOSCOMP, 16, 8000.0}, 2, 8000},
        {"quad.wav", {AF_FILE_WAVE, 4, AF_SAMPFMT_TWOSCOMP, 16, 22050.0}, 2, 22050},
        {"mono.caf", {AF_FILE_CAF, 1, AF_SAMPFMT_TWOSCOMP, 16, 22050.0}, 2, 22050},
        // A fractional rate is truncated.
        {"fraction.aiff", {AF_FILE_AIFF, 1, AF_SAMPFMT_TWOSCOMP, 16, 22050.5}, 2, 22050},
    };
    // 64 frames of up to four 16-bit channels.
    const std::vector<unsigned char> frames(4 * 2 * 64, 0x40);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes 64 frames from the same buffer, which is sized for the widest case: 4
        // channels of 2 bytes.
        ASSERT_TRUE(writeAudioFile(c.name, c.spec, frames.data(), 64));
        Loaded loaded = load(context, c.name);
        EXPECT_TRUE(loaded.out.empty());
        EXPECT_TRUE(loaded.err.empty());
        const SampleFile& s = *loaded.sound;
        EXPECT_TRUE(s.fileIsUsable());
        EXPECT_EQ(s.isRaw, 0);
        EXPECT_EQ(s.filePath, c.name);
        EXPECT_EQ(s.channels, c.spec.channels);
        EXPECT_EQ(s.sampleFormat, c.spec.sampleFormat);
        EXPECT_EQ(s.sampleWidth, c.spec.sampleWidth);
        EXPECT_EQ(s.bytesPerSample, c.bytesPerSample);
        // bytesPerFrame is bytesPerSample times channels; quad.wav gives 2 × 4 = 8.
        EXPECT_EQ(s.bytesPerFrame, c.bytesPerSample * c.spec.channels);
        EXPECT_EQ(s.fileRate, c.fileRate);
    }
}

TEST_F(SampleLoading, RawFilesTakeTheFixedDescriptionAndTheRateOfTheSound)
{
    writeRawFile("voice.raw", ramp(100));
    Loaded loaded = load(context, "voice.raw");
    SampleFile& s = *loaded.sound;
    EXPECT_TRUE(loaded.err.empty());
    EXPECT_EQ(s.isRaw, 1);
    EXPECT_TRUE(s.fileIsUsable());
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.sampleFormat, AF_SAMPFMT_TWOSCOMP);
    EXPECT_EQ(s.sampleWidth, 16);
    EXPECT_EQ(s.bytesPerFrame, 2);
    // Before play, a raw file's rate is the sound's own sampleRate().
    EXPECT_EQ(s.fileRate, s.sampleRate());
    s.setSampleRate(44100);
    s.play();
    // After setSampleRate(44100), play picks up the new rate as the file rate.
    EXPECT_EQ(s.fileRate, 44100);
    EXPECT_EQ(s.fileFramesPerBlock, 1024);
}

TEST_F(SampleLoading, UnusableFilesAreReportedWithTheirLinesInOrder)
{
    namespace fs = std::filesystem;
    const std::vector<int16_t> someFrames = ramp(64);
    const struct {
        const char* name;
        std::function<void()> make;
        std::vector<std::string> out;
        std::vector<std::string> err;
    } cases[] = {
        {"deep.wav",
         [] {
             // 24-bit samples, which fail only the width check.
             const std::vector<int32_t> frames(16, 1 << 20);
             writeAudioFile("deep.wav", {AF_FILE_WAVE, 1, AF_SAMPFMT_TWOSCOMP, 24}, frames.data(),
                            16);
         },
         {},
         {"ERROR: \"deep.wav\" has unsupported width of 24 bits (only 8 and 16 are supported"}},
        {"float.wav",
         [] {
             const std::vector<float> frames(16, 0.25f);
             writeAudioFile("float.wav", {AF_FILE_WAVE, 1, AF_SAMPFMT_FLOAT, 32}, frames.data(),
                            16);
         },
         {},
         {"ERROR: \"float.wav\" has unsupported width of 32 bits (only 8 and 16 are supported",
          "ERROR: \"float.wav\" is in an unsupported format (only 2scomp and unsigned are "
          "supported)"}},
        // Every check runs: width, format and rate, in that order.
        {"float-no-rate.aifc",
         [] {
             const std::vector<float> frames(16, 0.25f);
             writeAudioFile("float-no-rate.aifc", {AF_FILE_AIFFC, 1, AF_SAMPFMT_FLOAT, 32},
                            frames.data(), 16);
             std::vector<unsigned char> bytes = readFileBytes("float-no-rate.aifc");
             // The AIFF-C COMM chunk holds 8 bytes of header, then channels, frame count and
             // sample size (8 bytes), then the 10-byte extended sample rate; zeroing that rate
             // adds a third failure after width and format.
             const auto rate = static_cast<long>(chunkOffset(bytes, "COMM") + 8 + 8);
             std::fill(bytes.begin() + rate, bytes.begin() + rate + 10, 0);
             writeFileBytes("float-no-rate.aifc", bytes);
         },
         {},
         {"ERROR: \"float-no-rate.aifc\" has unsupported width of 32 bits (only 8 and 16 are "
          "supported",
          "ERROR: \"float-no-rate.aifc\" is in an unsupported format (only 2scomp and unsigned are "
          "supported)",
          "ERROR: problem getting sample rate for \"float-no-rate.aifc\""}},
        {"norate.wav",
         [&] {
             writeAudioFile("norate.wav", {}, someFrames);
             std::vector<unsigned char> bytes = readFileBytes("norate.wav");
             // In the WAVE fmt chunk, 8 bytes of header plus 2 bytes of format tag and 2 of
             // channel count lead to the 32-bit little-endian sample rate, set to 0 here.
             patchLittle32(bytes, chunkOffset(bytes, "fmt ") + 12, 0);
             writeFileBytes("norate.wav", bytes);
         },
         {},
         {"ERROR: problem getting sample rate for \"norate.wav\""}},
        {"adir.wav", [] { fs::create_directory("adir.wav"); },
         {},
         {"ERROR: failed to open sample file \"adir.wav\"", "afOpenFile: Is a directory"}},
        {"junk.wav", [] { writeFileBytes("junk.wav", std::vector<unsigned char>(64, 'x')); },
         {},
         {"ERROR: failed to open sample file \"junk.wav\"", "afOpenFile: Invalid argument"}},
        {"missing.wav", [] {},
         {"WARNING: sample file \"missing.wav\" not found in path \"\""},
         {"ERROR: failed to open sample file \"missing.wav\"",
          "afOpenFile: No such file or directory"}},
        // Raw detection goes by the exact ending: these bytes are no file
        // the library knows.
        {"voice.RAW", [&] { writeRawFile("voice.RAW", someFrames); },
         {},
         {"ERROR: failed to open sample file \"voice.RAW\"", "afOpenFile: Invalid argument"}},
        {"missing.raw", [] {},
         {"WARNING: sample file \"missing.raw\" not found in path \"\""},
         {"ERROR: failed to open sample file \"missing.raw\"",
          "missing.raw: No such file or directory"}},
        {"adir.raw", [] { fs::create_directory("adir.raw"); },
         {},
         {"ERROR: failed to open sample file \"adir.raw\"", "adir.raw: Is a directory"}},
        {"", [] {},
         {"WARNING: sample file \"\" not found in path \"\""},
         {"ERROR: failed to open sample file \"\"", "afOpenFile: No such file or directory"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case makes its file in the fixture's directory before loading it; the missing-file
        // cases make nothing.
        c.make();
        Loaded loaded = load(context, c.name);
        EXPECT_EQ(loaded.out, c.out);
        EXPECT_EQ(loaded.err, c.err);
        SampleFile& s = *loaded.sound;
        // Every case ends unusable, whether the problem is the width, format, rate or the open
        // itself.
        EXPECT_FALSE(s.fileIsUsable());
        // Such a sound takes its commands but never plays.
        s.play();
        EXPECT_FALSE(s.isPlaying());
        PassContext pass;
        pass.frames = 1024;
        std::vector<float> mono(1024);
        EXPECT_FALSE(s.produce(pass, mono.data()));
    }
}

TEST(SampleCommand, FindsTheFileThroughTheSearchPathAndReportsAMissInItsFirstDirectory)
{
    TemporaryWorkingDirectory directory;
    std::filesystem::create_directories("sounds");
    std::filesystem::create_directories("more");
    ASSERT_TRUE(writeAudioFile("more/a.wav", {}, ramp(2000)));
    TestServer t;
    const int32_t listener = t.createListener();
    t.command("server", "path", "sounds");
    // A second "path" adds to the search path instead of replacing it, as the expected warning
    // "sounds:more" shows.
    t.command("server", "path", "more");

    std::string out;
    std::string err;
    int32_t found = 0;
    int32_t missing = 0;
    {
        ConsoleCapture console;
        // The file is found through the search path, and both handles come from the client's next
        // message after each command.
        t.command("server", "sample", "a.wav", listener);
        found = handleOf(t.client.receive());
        t.command("server", "sample", "b.wav", listener);
        missing = handleOf(t.client.receive());
        out = console.out();
        err = console.err();
    }
    // A miss is reported under the first search-path directory, "sounds/b.wav", not under its bare
    // name.
    EXPECT_EQ(serverLines(out),
              std::vector<std::string>{"WARNING: sample file \"sounds/b.wav\" not found in path "
                                       "\"sounds:more\""});
    EXPECT_EQ(serverLines(err),
              (std::vector<std::string>{"ERROR: failed to open sample file \"sounds/b.wav\"",
                                        "afOpenFile: No such file or directory"}));

    auto* sound = dynamic_cast<SampleFile*>(t.db().findSound(found));
    ASSERT_NE(sound, nullptr);
    // filePath keeps the directory where the lookup found the file.
    EXPECT_EQ(sound->filePath, "more/a.wav");
    EXPECT_EQ(sound->sampleRate(), t.settings.srate);
    // Sized when the file was opened, for the output rate, before any block.
    EXPECT_EQ(sound->fileFramesPerBlock, 1024);
    // A later "path" does not move the file of a sound already made.
    t.command("server", "path", "elsewhere");
    EXPECT_EQ(std::string(sound->getFilePath()), "more/a.wav");
    // The sound whose file is missing is in the table all the same.
    EXPECT_NE(t.db().findSound(missing), nullptr);
}
