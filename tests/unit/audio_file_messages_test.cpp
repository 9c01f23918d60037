// The audio file library's own messages: one line per file and kind of
// failure, prefixed like the server's lines, instead of one per call.
#include <gtest/gtest.h>

#include <audiofile.h>

#include <string>

#include "audio/AudioFileMessages.h"
#include "tests/support/ConsoleCapture.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The library reports a file it cannot open through its handler.
void failToOpen(const char* path)
{
    AFfilehandle file = afOpenFile(path, "r", nullptr);
    if (file != AF_NULL_FILEHANDLE)
        afCloseFile(file);
}

} // namespace

TEST(AudioFileMessages, OneLinePerFileAndKindOfFailure)
{
    AudioFileMessages first("/nonexistent-dir/a.wav");
    AudioFileMessages second("/nonexistent-dir/b\n.wav");
    const ConsoleText console = captureConsole([&] {
        for (int i = 0; i < 1000; ++i) {
            const AudioFileMessageScope scope(first);
            failToOpen("/nonexistent-dir/a.wav");
        }
        const AudioFileMessageScope scope(second);
        failToOpen("/nonexistent-dir/b.wav");
        failToOpen("/nonexistent-dir/b.wav");
    });
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(countOf(console.err, "\n"), 2) << console.err;
    EXPECT_EQ(countOf(console.err, "ERROR: audio file library: "), 2) << console.err;
    EXPECT_EQ(countOf(console.err, "(\"/nonexistent-dir/a.wav\")\n"), 1) << console.err;
    EXPECT_EQ(countOf(console.err, "(\"/nonexistent-dir/b\\n.wav\")\n"), 1) << console.err;
    EXPECT_EQ(console.err.find("Audio File Library"), std::string::npos) << console.err;

    // Opened afresh, the file may report the same kind again, once.
    first.reset();
    const ConsoleText again = captureConsole([&] {
        const AudioFileMessageScope scope(first);
        failToOpen("/nonexistent-dir/a.wav");
        failToOpen("/nonexistent-dir/a.wav");
    });
    EXPECT_EQ(countOf(again.err, "ERROR: audio file library: "), 1) << again.err;
}
