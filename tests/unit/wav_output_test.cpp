// The WAV file output: a valid 16-bit PCM file after every block, samples in
// little-endian order, and failures reported without stopping the server.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/WavFileOutput.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TemporaryWorkingDirectory.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

std::vector<unsigned char> bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t little(const std::vector<unsigned char>& b, size_t at, int width)
{
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

// The header fields a WAV reader relies on, and the samples that follow it.
struct WavView {
    explicit WavView(const std::vector<unsigned char>& b)
    {
        valid = b.size() >= 44 && std::string(b.begin(), b.begin() + 4) == "RIFF" &&
                std::string(b.begin() + 8, b.begin() + 16) == "WAVEfmt " &&
                std::string(b.begin() + 36, b.begin() + 40) == "data";
        if (!valid)
            return;
        riffSize = little(b, 4, 4);
        format = little(b, 20, 2);
        channels = little(b, 22, 2);
        rate = little(b, 24, 4);
        byteRate = little(b, 28, 4);
        blockAlign = little(b, 32, 2);
        bits = little(b, 34, 2);
        dataSize = little(b, 40, 4);
        for (size_t at = 44; at + 1 < b.size(); at += 2)
            samples.push_back(static_cast<int16_t>(little(b, at, 2)));
    }
    bool valid = false;
    uint32_t riffSize = 0, format = 0, channels = 0, rate = 0, byteRate = 0, blockAlign = 0,
             bits = 0, dataSize = 0;
    std::vector<int16_t> samples;
};

} // namespace

// The header is complete after every block, so the file is valid however
// the server stops, even when it is killed without a chance to close it.
TEST(WavFileOutput, FileIsValidAfterEveryBlock)
{
    struct Layout {
        int32_t channels;
        int32_t rate;
    };
    for (const Layout& layout : {Layout{1, 22050}, Layout{2, 44100}, Layout{4, 8000}}) {
        SCOPED_TRACE(layout.channels);
        TemporaryWorkingDirectory dir;
        const std::string path = dir.file("out.wav");
        auto output = WavFileOutput::open(path, layout.channels, layout.rate);
        ASSERT_NE(output, nullptr);
        WavView empty(bytesOf(path));
        ASSERT_TRUE(empty.valid);
        EXPECT_EQ(empty.dataSize, 0u);

        std::vector<int16_t> block(1024);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<int16_t>(static_cast<int>(i) * 64 - 32768);
        block[1] = 32767;
        block[2] = -1;
        const int32_t frames = 1024 / layout.channels;
        for (uint32_t written = 1; written <= 2; ++written) {
            ASSERT_TRUE(output->write(block.data(), frames));
            const WavView wav(bytesOf(path));
            ASSERT_TRUE(wav.valid);
            EXPECT_EQ(wav.format, 1u);
            EXPECT_EQ(wav.channels, static_cast<uint32_t>(layout.channels));
            EXPECT_EQ(wav.rate, static_cast<uint32_t>(layout.rate));
            EXPECT_EQ(wav.blockAlign, 2u * static_cast<uint32_t>(layout.channels));
            EXPECT_EQ(wav.byteRate, wav.rate * wav.blockAlign);
            EXPECT_EQ(wav.bits, 16u);
            EXPECT_EQ(wav.dataSize, written * 2048u);
            EXPECT_EQ(wav.riffSize, 36u + wav.dataSize);
            ASSERT_EQ(wav.samples.size(), written * 1024u);
            EXPECT_TRUE(std::equal(block.begin(), block.end(), wav.samples.end() - 1024));
        }
    }
}

TEST(WavFileOutput, UnwritablePathIsReported)
{
    std::unique_ptr<WavFileOutput> output;
    const ConsoleText console =
        captureConsole([&] { output = WavFileOutput::open("/nonexistent-dir/out.wav", 1, 22050); });
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(console.err, "ERROR: failed to open output file \"/nonexistent-dir/out.wav\"\n"
                             "/nonexistent-dir/out.wav: No such file or directory\n");
}

// A write that fails half way (here: a file size limit, as a full disk
// would) is reported once; the blocks written before it stay a valid file,
// and the server goes on.
TEST(WavFileOutput, FailedWriteKeepsWhatWasWritten)
{
    TemporaryWorkingDirectory dir;
    const std::string path = dir.file("out.wav");
    auto output = WavFileOutput::open(path, 1, 22050);
    ASSERT_NE(output, nullptr);
    const std::vector<int16_t> block(1024, 300);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 44 + 2048 + 1000;  // room for one block and part of a second
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool allAccepted = true;
    const std::string err = captureConsole([&] {
                                for (int pass = 0; pass < 4; ++pass)
                                    allAccepted = output->write(block.data(), 1024) && allAccepted;
                            }).err;
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_TRUE(allAccepted) << "a failing file does not stop the output";
    const std::string first = "ERROR: failed to write output file \"" + path +
                              "\"; the output goes on unrecorded\n" + path + ": ";
    EXPECT_EQ(err.substr(0, first.size()), first);
    EXPECT_EQ(err.find("ERROR:", 1), std::string::npos) << "reported once: " << err;
    output.reset();
    const WavView wav(bytesOf(path));
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.dataSize, 2048u);
    EXPECT_EQ(wav.riffSize, 36u + 2048u);
}
