// Audio files on which the audio file library hangs, divides by zero or runs
// away end as error lines, and the server goes on writing blocks.
#include <gtest/gtest.h>

#include <af_vfs.h>
#include <audiofile.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "audio/AudioFileCheck.h"
#include "audio/FileInput.h"
#include "sounds/SampleFile.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TestServer.h"

// Under the leak checker: what the audio file library held when an exception
// left it mid-read stays allocated, and it leaks on some malformed files of
// its own accord. Leaks anywhere else are still reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libaudiofile.so\n";
}

using namespace dorvu;
using namespace dorvu::test;

namespace {

std::vector<int16_t> someSamples(size_t count)
{
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(i * 13);
    return samples;
}

// Writes a good file of `spec`, then lets `patch` break its bytes.
void writePatched(const std::string& name, const AudioFileSpec& spec,
                  const std::function<void(std::vector<unsigned char>&)>& patch)
{
    ASSERT_TRUE(writeAudioFile(name, spec, someSamples(static_cast<size_t>(600 * spec.channels))));
    std::vector<unsigned char> bytes = readFileBytes(name);
    patch(bytes);
    writeFileBytes(name, bytes);
}

const AudioFileSpec kMsAdpcmWave{AF_FILE_WAVE, 1, AF_SAMPFMT_TWOSCOMP, 16, 22050.0,
                                 AF_COMPRESSION_MS_ADPCM};
const AudioFileSpec kImaWave{AF_FILE_WAVE, 1, AF_SAMPFMT_TWOSCOMP, 16, 22050.0,
                             AF_COMPRESSION_IMA};
const AudioFileSpec kImaCaf{AF_FILE_CAF, 1, AF_SAMPFMT_TWOSCOMP, 16, 22050.0, AF_COMPRESSION_IMA};

// Byte offsets of fields in the files the library writes.
size_t waveFormat(const std::vector<unsigned char>& b, size_t field)
{
    return chunkOffset(b, "fmt ") + 8 + field;
}
size_t cafDescription(const std::vector<unsigned char>& b, size_t field)
{
    return chunkOffset(b, "desc") + 12 + field;
}
constexpr size_t kWaveChannels = 2, kWaveRate = 4, kWaveSamplesPerBlock = 18;
constexpr size_t kCafRate = 0, kCafChannels = 24;
constexpr size_t kNextChannels = 20, kNextRate = 16;

void truncateTo(std::vector<unsigned char>& bytes, size_t size)
{
    bytes.resize(size);
}

// Puts `chunk` right after the FORM header of an AIFF file and lengthens the
// FORM by as much.
void insertFormChunk(std::vector<unsigned char>& bytes, const std::vector<unsigned char>& chunk)
{
    bytes.insert(bytes.begin() + 12, chunk.begin(), chunk.end());
    patchBig32(bytes, 4, static_cast<uint32_t>(bytes.size() - 8));
}

// A MARK chunk of no markers.
const std::vector<unsigned char> kEmptyMarkChunk{'M', 'A', 'R', 'K', 0, 0, 0, 2, 0, 0};

struct MalformedCase {
    const char* name;
    std::function<void()> make;
    std::vector<std::string> errors;  // the server's lines on standard error
};

std::vector<MalformedCase> malformedCases()
{
    return {
        // Divides by zero when frames are read: refused before the library
        // opens it.
        {"adpcm-no-samples-per-block.wav",
         [] {
             writePatched("adpcm-no-samples-per-block.wav", kMsAdpcmWave, [](auto& b) {
                 patchLittle16(b, waveFormat(b, kWaveSamplesPerBlock), 0);
             });
         },
         {"ERROR: failed to open sample file \"adpcm-no-samples-per-block.wav\"",
          "ERROR: \"adpcm-no-samples-per-block.wav\" is malformed: it declares MS ADPCM with 0 "
          "samples per block"}},
        {"adpcm-no-rate.wav",
         [] {
             writePatched("adpcm-no-rate.wav", kMsAdpcmWave,
                          [](auto& b) { patchLittle32(b, waveFormat(b, kWaveRate), 0); });
         },
         {"ERROR: problem getting sample rate for \"adpcm-no-rate.wav\""}},
        {"ima-no-rate.wav",
         [] {
             writePatched("ima-no-rate.wav", kImaWave,
                          [](auto& b) { patchLittle32(b, waveFormat(b, kWaveRate), 0); });
         },
         {"ERROR: problem getting sample rate for \"ima-no-rate.wav\""}},
        {"ima-no-channels.wav",
         [] {
             writePatched("ima-no-channels.wav", kImaWave,
                          [](auto& b) { patchLittle16(b, waveFormat(b, kWaveChannels), 0); });
         },
         {"ERROR: failed to open sample file \"ima-no-channels.wav\"",
          "afOpenFile: Invalid argument"}},
        {"ima-no-rate.caf",
         [] {
             writePatched("ima-no-rate.caf", kImaCaf, [](auto& b) {
                 patchBig32(b, cafDescription(b, kCafRate), 0);
                 patchBig32(b, cafDescription(b, kCafRate) + 4, 0);
             });
         },
         {"ERROR: problem getting sample rate for \"ima-no-rate.caf\""}},
        {"ima-nan-rate.caf",
         [] {
             writePatched("ima-nan-rate.caf", kImaCaf, [](auto& b) {
                 patchBig32(b, cafDescription(b, kCafRate), 0x7FF80000);
             });
         },
         {"ERROR: problem getting sample rate for \"ima-nan-rate.caf\""}},
        {"ima-no-channels.caf",
         [] {
             writePatched("ima-no-channels.caf", kImaCaf,
                          [](auto& b) { patchBig32(b, cafDescription(b, kCafChannels), 0); });
         },
         {"ERROR: failed to open sample file \"ima-no-channels.caf\"",
          "afOpenFile: Invalid argument"}},
        // Container lengths far past the file: the library's open would walk
        // the missing stretch for minutes.
        {"long-riff.wav",
         [] {
             writePatched("long-riff.wav", {}, [](auto& b) { patchLittle32(b, 4, 0x80000000u); });
         },
         {"ERROR: failed to open sample file \"long-riff.wav\"",
          "ERROR: \"long-riff.wav\" is malformed: its RIFF length runs 2147482412 bytes past its "
          "last chunk"}},
        {"long-riff-16-bytes.wav",
         [] {
             writePatched("long-riff-16-bytes.wav", {}, [](auto& b) {
                 patchLittle32(b, 4, 0xFFFFFFFFu);
                 truncateTo(b, 16);
             });
         },
         {"ERROR: failed to open sample file \"long-riff-16-bytes.wav\"",
          "ERROR: \"long-riff-16-bytes.wav\" is malformed: its RIFF length runs 4294967291 bytes "
          "past its last chunk"}},
        {"long-form.aiff",
         [] {
             writePatched("long-form.aiff", {AF_FILE_AIFF},
                          [](auto& b) { patchBig32(b, 4, 0x80000000u); });
         },
         {"ERROR: failed to open sample file \"long-form.aiff\"",
          "ERROR: \"long-form.aiff\" is malformed: its FORM length runs 2147482332 bytes past its "
          "last chunk"}},
        {"long-form-12-bytes.aiff",
         [] {
             writePatched("long-form-12-bytes.aiff", {AF_FILE_AIFF}, [](auto& b) {
                 patchBig32(b, 4, 0x80000000u);
                 truncateTo(b, 12);
             });
         },
         {"ERROR: failed to open sample file \"long-form-12-bytes.aiff\"",
          "ERROR: \"long-form-12-bytes.aiff\" is malformed: its FORM length runs 2147483644 bytes "
          "past its last chunk"}},
        // A WAV written as an endless stream: the library's place in the
        // file wraps round at 4 GiB and it walks the file again and again.
        {"stream.wav",
         [] {
             writePatched("stream.wav", {}, [](auto& b) {
                 patchLittle32(b, 4, 0xFFFFFFFFu);
                 patchLittle32(b, chunkOffset(b, "data") + 4, 0xFFFFFFFFu);
             });
         },
         {"ERROR: failed to open sample file \"stream.wav\"",
          "ERROR: \"stream.wav\" is malformed: its data chunk ends beyond 4 GiB"}},
        // A CAF chunk of negative length sends the library's open backwards
        // for ever.
        {"negative-chunk.caf",
         [] {
             writePatched("negative-chunk.caf", kImaCaf, [](auto& b) {
                 patchBig32(b, chunkOffset(b, "desc") + 4, 0xFFFFFFFFu);
                 patchBig32(b, chunkOffset(b, "desc") + 8, 0xFFFFFFFFu);
             });
         },
         {"ERROR: failed to open sample file \"negative-chunk.caf\"",
          "ERROR: \"negative-chunk.caf\" is malformed: its desc chunk declares a length of -1 "
          "bytes"}},
        // A FORM without its COMM chunk: the library would describe it from
        // whatever file it read before.
        {"empty-form.aiff",
         [] {
             writePatched("empty-form.aiff", {AF_FILE_AIFF}, [](auto& b) {
                 patchBig32(b, 4, 4);
                 truncateTo(b, 12);
             });
         },
         {"ERROR: failed to open sample file \"empty-form.aiff\"",
          "ERROR: \"empty-form.aiff\" is malformed: it has no COMM chunk"}},
        // A second MARK chunk: the library loses what it read from the first,
        // about 680 bytes a load, without bound. A second COMM is refused too.
        {"two-marks.aiff",
         [] {
             writePatched("two-marks.aiff", {AF_FILE_AIFF}, [](auto& b) {
                 insertFormChunk(b, kEmptyMarkChunk);
                 insertFormChunk(b, kEmptyMarkChunk);
             });
         },
         {"ERROR: failed to open sample file \"two-marks.aiff\"",
          "ERROR: \"two-marks.aiff\" is malformed: it has more than one MARK chunk"}},
        {"two-comms.aiff",
         [] {
             writePatched("two-comms.aiff", {AF_FILE_AIFF}, [](auto& b) {
                 const size_t comm = chunkOffset(b, "COMM");
                 insertFormChunk(b, std::vector<unsigned char>(b.begin() + comm,
                                                               b.begin() + comm + 8 + 18));
             });
         },
         {"ERROR: failed to open sample file \"two-comms.aiff\"",
          "ERROR: \"two-comms.aiff\" is malformed: it has more than one COMM chunk"}},
        // A block would need gigabytes: a million channels, or a rate of two
        // billion Hz.
        {"million-channels.au",
         [] {
             writePatched("million-channels.au", {AF_FILE_NEXTSND},
                          [](auto& b) { patchBig32(b, kNextChannels, 1000000); });
         },
         {"ERROR: \"million-channels.au\" would need 2048000000 bytes of file data per block at "
          "22050 Hz (at most 4194304 are supported)"}},
        {"two-gigahertz.au",
         [] {
             writePatched("two-gigahertz.au", {AF_FILE_NEXTSND},
                          [](auto& b) { patchBig32(b, kNextRate, 2000000000); });
         },
         {"ERROR: \"two-gigahertz.au\" would need 185759636 bytes of file data per block at 22050 "
          "Hz (at most 4194304 are supported)"}},
    };
}

} // namespace

TEST(MalformedAudio, EachFileEndsAsErrorLinesWhileTheServerGoesOn)
{
    TemporaryWorkingDirectory directory;
    TestServer t;
    const int32_t listener = t.createListener();
    for (const MalformedCase& c : malformedCases()) {
        SCOPED_TRACE(c.name);
        c.make();
        const size_t blocksBefore = t.output().blocks;
        std::string out;
        std::string err;
        int32_t handle = 0;
        {
            ConsoleCapture console;
            t.command("server", "sample", c.name, listener);
            handle = handleOf(t.client.receive());
            t.command("object", handle, "play");
            t.pass(3);
            out = console.out();
            err = console.err();
        }
        EXPECT_EQ(serverLines(err), c.errors);
        EXPECT_EQ(out, "");
        auto* sound = dynamic_cast<SampleFile*>(t.db().findSound(handle));
        ASSERT_NE(sound, nullptr);
        EXPECT_FALSE(sound->isPlaying());
        // Every pass wrote its block, and the next message is answered.
        EXPECT_EQ(t.output().blocks, blocksBefore + 5);
        t.command("server", "ping");
        const auto pong = t.client.receive();
        ASSERT_TRUE(pong);
        EXPECT_EQ(pong->address, "client");
    }
}

TEST(MalformedAudio, RefusedHeadersNeverReachTheLibrary)
{
    // What the check sees: the refused files above, and good files it must
    // let through, a file cut short after its header among them.
    TemporaryWorkingDirectory directory;
    for (const MalformedCase& c : malformedCases())
        c.make();
    for (const char* name : {"adpcm-no-samples-per-block.wav", "long-riff.wav",
                             "long-riff-16-bytes.wav", "long-form.aiff", "long-form-12-bytes.aiff",
                             "stream.wav", "negative-chunk.caf", "empty-form.aiff"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(headerProblem(name), "");
        OpenedAudioFile opened;
        std::string err;
        {
            ConsoleCapture console;
            opened = openAudioFileForReading(name);
            err = console.err();
        }
        EXPECT_EQ(opened.handle, AF_NULL_FILEHANDLE);
        EXPECT_EQ(opened.problem, headerProblem(name));
        // The library says nothing of a file it was never given.
        EXPECT_EQ(err, "");
    }
    ASSERT_TRUE(writeAudioFile("good.wav", {}, someSamples(100000)));
    ASSERT_TRUE(writeAudioFile("good.aiff", {AF_FILE_AIFF}, someSamples(100000)));
    ASSERT_TRUE(writeAudioFile("good-adpcm.wav", kMsAdpcmWave, someSamples(2000)));
    std::vector<unsigned char> cut = readFileBytes("good.wav");
    cut.resize(cut.size() / 3);
    writeFileBytes("cut-short.wav", cut);
    // A CAF data chunk may leave its length open: to the end of the file.
    ASSERT_TRUE(writeAudioFile("open-data.caf", {AF_FILE_CAF}, someSamples(1000)));
    std::vector<unsigned char> open = readFileBytes("open-data.caf");
    patchBig32(open, chunkOffset(open, "data") + 4, 0xFFFFFFFFu);
    patchBig32(open, chunkOffset(open, "data") + 8, 0xFFFFFFFFu);
    writeFileBytes("open-data.caf", open);
    for (const char* name : {"good.wav", "good.aiff", "good-adpcm.wav", "cut-short.wav",
                             "open-data.caf", "million-channels.au", "no-such-file.wav", "."}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(headerProblem(name), "");
    }
}

TEST(MalformedAudio, APipeIsRefusedRatherThanWaitedOn)
{
    TemporaryWorkingDirectory directory;
    ASSERT_EQ(::mkfifo("pipe.wav", 0600), 0);
    ASSERT_EQ(::mkfifo("pipe.raw", 0600), 0);
    EXPECT_EQ(headerProblem("pipe.wav"), "it is not a regular file");
    TestServer t;
    const int32_t listener = t.createListener();
    std::string err;
    {
        ConsoleCapture console;
        t.command("server", "sample", "pipe.wav", listener);
        err = console.err();
    }
    EXPECT_EQ(serverLines(err),
              (std::vector<std::string>{
                  "ERROR: failed to open sample file \"pipe.wav\"",
                  "ERROR: \"pipe.wav\" is malformed: it is not a regular file"}));
    // A raw pipe without a writer reads as an empty file.
    t.command("server", "sample", "pipe.raw", listener);
    t.client.receive();
    const int32_t raw = handleOf(t.client.receive());
    t.command("object", raw, "play");
    const auto reply = t.client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->address, "object");
}

TEST(MalformedAudio, WhatTheLibraryThrowsWhileReadingIsCaught)
{
    // A file served through the library's virtual-file hooks whose reads
    // throw once the header has been read, as the library's own allocations
    // do on some malformed files.
    struct Source {
        std::vector<unsigned char> bytes;
        long position = 0;
        bool throwing = false;
    };
    TemporaryWorkingDirectory directory;
    ASSERT_TRUE(writeAudioFile("good.wav", {}, someSamples(1000)));
    static Source source;
    source = Source{readFileBytes("good.wav")};
    AFvirtualfile* file = af_virtual_file_new();
    file->closure = &source;
    file->read = [](AFvirtualfile* f, void* data, size_t count) -> ssize_t {
        auto* s = static_cast<Source*>(f->closure);
        if (s->throwing)
            throw std::bad_alloc();
        const size_t left = s->bytes.size() - static_cast<size_t>(s->position);
        const size_t n = count < left ? count : left;
        std::memcpy(data, s->bytes.data() + s->position, n);
        s->position += static_cast<long>(n);
        return static_cast<ssize_t>(n);
    };
    file->length = [](AFvirtualfile* f) -> AFfileoffset {
        return static_cast<AFfileoffset>(static_cast<Source*>(f->closure)->bytes.size());
    };
    file->write = [](AFvirtualfile*, const void*, size_t) -> ssize_t { return -1; };
    file->destroy = [](AFvirtualfile*) {};
    file->seek = [](AFvirtualfile* f, AFfileoffset offset, int isRelative) -> AFfileoffset {
        auto* s = static_cast<Source*>(f->closure);
        s->position = static_cast<long>(isRelative ? s->position + offset : offset);
        return s->position;
    };
    file->tell = [](AFvirtualfile* f) -> AFfileoffset {
        return static_cast<Source*>(f->closure)->position;
    };
    AFfilehandle handle = afOpenVirtualFile(file, "r", nullptr);
    ASSERT_NE(handle, AF_NULL_FILEHANDLE);
    std::vector<int16_t> frames(256);
    EXPECT_EQ(readFramesGuarded(handle, frames.data(), 256), 256);
    source.throwing = true;
    EXPECT_EQ(readFramesGuarded(handle, frames.data(), 256), kLibraryThrew);
    // The server gives such a handle up unclosed; this test knows what threw
    // and closes it.
    source.throwing = false;
    closeGuarded(handle);
}

TEST(MalformedAudio, TheInputFileReaderRefusesTheSameFiles)
{
    TemporaryWorkingDirectory directory;
    for (const MalformedCase& c : malformedCases())
        c.make();
    const struct {
        const char* name;
        const char* lastLine;
    } cases[] = {
        {"adpcm-no-samples-per-block.wav",
         "ERROR: \"adpcm-no-samples-per-block.wav\" is malformed: it declares MS ADPCM with 0 "
         "samples per block"},
        {"long-riff.wav",
         "ERROR: \"long-riff.wav\" is malformed: its RIFF length runs 2147482412 bytes past its "
         "last chunk"},
        {"adpcm-no-rate.wav",
         "ERROR: input file \"adpcm-no-rate.wav\" declares 1 channels at 0 Hz"},
        {"empty-form.aiff", "ERROR: \"empty-form.aiff\" is malformed: it has no COMM chunk"},
        {"ima-no-rate.caf", "ERROR: input file \"ima-no-rate.caf\" declares 1 channels at 0 Hz"},
        {"million-channels.au",
         "ERROR: input file \"million-channels.au\" would need 2048000000 bytes per block for its "
         "1000000 channels (at most 4194304 are supported)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FileInput> input;
        std::string err;
        {
            ConsoleCapture console;
            input = FileInput::open(c.name, 1, 1024);
            err = console.err();
        }
        EXPECT_EQ(input, nullptr);
        const std::vector<std::string> lines = serverLines(err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.lastLine);
    }
    ASSERT_TRUE(writeAudioFile("good.wav", kImaWave, someSamples(3000)));
    EXPECT_NE(FileInput::open("good.wav", 1, 1024), nullptr);
}
