// Where a recording may land: the file lookup decides the path, and the
// recorder refuses any path that could leave the working directory or that
// names something other than a regular file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "audio/FileInput.h"
#include "audio/WavFileOutput.h"
#include "server/JournalWriter.h"
#include "sounds/RecordFile.h"
#include "sounds/RecordingPath.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/RecordingFixtures.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;
namespace fs = std::filesystem;

namespace {

// Builds 2048 samples whose values equal their index, 0 to 2047, so the server's input is
// predictable and every sample is distinct; each TestServer below takes it as its input.
std::vector<int16_t> countingInput()
{
    std::vector<int16_t> samples(2048);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i);
    return samples;
}

void writeText(const std::string& path, const std::string& text)
{
    // The temporary stream truncates the file, writes the text and closes at the end of this
    // statement, so the file is complete before any later line reads it.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Copies every byte of the file, with no newline translation, by running istreambuf_iterator
    // to its end.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What record() hands to its check: the console error text printed while "record" ran, and the
// recorder looked up by its handle.
struct Recording {
    std::string errors;
    // Borrowed from the server's sound table and null when the handle does not name a RecordFile;
    // it is valid only inside the check, because the server is destroyed when record() returns.
    const RecordFile* recorder = nullptr;
};

// Sets the search path, creates a recorder for `name` and sends "record",
// whose pass records one block when the open succeeds. `check` runs while
// the server and its recorder still exist.
void record(const std::string& searchPath, const std::string& name,
            const std::function<void(TestServer&, const Recording&)>& check)
{
    TestServerOptions options;
    options.input = countingInput();
    // A fresh server for each call, so no case inherits a search path or a sound from an earlier
    // one.
    TestServer t(options);
    // An empty search path sends no "path" command at all, so the server keeps its default.
    if (!searchPath.empty())
        t.command("server", "path", searchPath.c_str());
    const int32_t listener = t.createListener();
    t.command("server", "recordfile", name.c_str(), listener);
    // The new recorder's handle arrives as the client's next message, so this receive must
    // directly follow the "recordfile" command.
    const int32_t handle = handleOf(t.client.receive());
    Recording result;
    {
        // The capture covers only the "record" command, so lines printed while the recorder was
        // created are not in errors.
        ConsoleCapture console;
        t.command("object", handle, "record");
        result.errors = console.err();
    }
    // Looked up after "record", so the check sees the recorder as the open attempt left it.
    result.recorder = dynamic_cast<const RecordFile*>(t.db().findSound(handle));
    check(t, result);
    // "stop" is sent only after the check, which therefore sees the state right after "record" and
    // the passes it runs itself.
    t.command("object", handle, "stop");
}

} // namespace

TEST(RecordingConfinement, RefusesPathsThatLeaveTheWorkingDirectory)
{
    struct Case {
        const char* name;
        std::function<void(const TemporaryWorkingDirectory&)> setUp;
        std::string searchPath;
        std::string fileName;  // as the client sends it; "@" stands for the outside directory
        std::string resolved;  // the path the lookup gives and the line names
        // The expected reason; refusalText of it forms the tail of the error line.
        RecordingRefusal refusal;
    };
    // For cases that need nothing in the scratch directory besides what the names themselves
    // imply.
    const auto none = [](const TemporaryWorkingDirectory&) {};
    // Each case reaches a path that resolves outside the working directory, passes through a
    // symbolic link, names something other than a regular file, or shares its file with a hard
    // link; a few refused paths actually stay inside.
    const Case cases[] = {
        {"an absolute name", none, "", "@/abs.aiff", "@/abs.aiff", RecordingRefusal::Absolute},
        {"an absolute search-path directory", none, "@", "abs.aiff", "@/abs.aiff",
         RecordingRefusal::Absolute},
        {"a name climbing out", none, "", "../up.aiff", "../up.aiff", RecordingRefusal::LeadsOut},
        {"a search-path directory ..", none, "..", "up.aiff", "../up.aiff",
         RecordingRefusal::LeadsOut},
        {"climbing out from a subdirectory",
         [](const TemporaryWorkingDirectory&) { fs::create_directory("sub"); }, "", "sub/../../up.aiff",
         "sub/../../up.aiff", RecordingRefusal::LeadsOut},
        {"the name is a link leading out",
         [](const TemporaryWorkingDirectory& s) { fs::create_symlink(s.outside() + "/up.aiff", "link.aiff"); },
         "", "link.aiff", "link.aiff", RecordingRefusal::SymbolicLink},
        {"a dangling link to a file outside",
         [](const TemporaryWorkingDirectory&) { fs::create_symlink("../up.aiff", "dangle.aiff"); }, "",
         "dangle.aiff", "dangle.aiff", RecordingRefusal::SymbolicLink},
        {"a linked directory in the name leads out",
         [](const TemporaryWorkingDirectory&) {
             fs::create_directory("real");
             // The link is a directory component, not the last one, so the case checks that links
             // anywhere along the name are refused.
             fs::create_directory_symlink("..", "real/out");
         },
         "", "real/out/up.aiff", "real/out/up.aiff", RecordingRefusal::SymbolicLink},
        {"a linked search-path directory leads out",
         [](const TemporaryWorkingDirectory& s) { fs::create_directory_symlink(s.outside(), "out"); },
         "out", "up.aiff", "out/up.aiff", RecordingRefusal::SymbolicLink},
        {"a link that stays inside is refused too",
         [](const TemporaryWorkingDirectory&) {
             // real.aiff holds "keep" so the checks after the loop can show that recording through
             // the alias did not touch it.
             writeText("real.aiff", "keep");
             fs::create_symlink("real.aiff", "alias.aiff");
         },
         "", "alias.aiff", "alias.aiff", RecordingRefusal::SymbolicLink},
        {"a directory at the path",
         [](const TemporaryWorkingDirectory&) { fs::create_directory("dir.aiff"); }, "", "dir.aiff",
         "dir.aiff", RecordingRefusal::NotRegular},
        {"a FIFO at the path", [](const TemporaryWorkingDirectory&) { ::mkfifo("fifo.aiff", 0644); }, "",
         "fifo.aiff", "fifo.aiff", RecordingRefusal::NotRegular},
        // Confinement by path alone let a planted hard link empty a file outside.
        {"a hard link to a file outside",
         [](const TemporaryWorkingDirectory& s) {
             writeText(s.outside() + "/linked.txt", "keep");
             // hard.aiff is itself a plain regular file inside the directory; only the file it
             // shares with the outside one makes it unacceptable.
             fs::create_hard_link(s.outside() + "/linked.txt", "hard.aiff");
         },
         "", "hard.aiff", "hard.aiff", RecordingRefusal::HardLinks},
        {"a search-path directory found for an empty name",
         [](const TemporaryWorkingDirectory&) { fs::create_directory("takes"); }, "takes", "", "takes/",
         RecordingRefusal::NotRegular},
    };
    // Each case gets its own TemporaryWorkingDirectory, so files made by one case's setUp cannot
    // affect another case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryWorkingDirectory scratch;
        c.setUp(scratch);
        // Replaces only a leading '@'. For example, "@/abs.aiff" becomes scratch.outside() +
        // "/abs.aiff", while "../up.aiff" and "" pass through unchanged.
        const auto outside = [&](std::string text) {
            if (!text.empty() && text[0] == '@')
                text.replace(0, 1, scratch.outside());
            return text;
        };
        const std::string resolved = outside(c.resolved);
        record(outside(c.searchPath), outside(c.fileName), [&](TestServer& t, const Recording& r) {
            // The whole error output is exactly one line naming the resolved path, so the refusal
            // is reported once, with the path the lookup produced (for example "takes/" for an
            // empty name under the search path "takes").
            EXPECT_EQ(r.errors, "ERROR: refusing to record to \"" + resolved +
                                    "\": " + refusalText(c.refusal) + "\n");
            ASSERT_NE(r.recorder, nullptr);
            // The state "open failed": recording, without a file.
            EXPECT_TRUE(r.recorder->isRecording());
            EXPECT_FALSE(r.recorder->hasOpenFile());
            // Two passes with no open file must not pull a single block from the input.
            t.pass(2);
            EXPECT_EQ(t.input()->reads, 0) << "the open-failed state renders nothing";
        });
        // Nothing was written outside, and nothing that was there changed.
        EXPECT_FALSE(pathExists(scratch.outside() + "/up.aiff"));
        EXPECT_FALSE(pathExists(scratch.outside() + "/abs.aiff"));
        // real.aiff exists only in the inside-link case, and linked.txt only in the hard-link
        // case; the other cases skip these reads.
        if (pathExists("real.aiff")) {
            EXPECT_EQ(readText("real.aiff"), "keep");
        }
        if (pathExists(scratch.outside() + "/linked.txt")) {
            EXPECT_EQ(readText(scratch.outside() + "/linked.txt"), "keep");
        }
    }
}

TEST(RecordingConfinement, RecordsInsideTheWorkingDirectoryWhereTheLookupPoints)
{
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::string searchPath;
        std::string fileName;
        // Path, relative to the working directory, where the recording must appear; it also tells
        // readRecordedFile what to open.
        std::string landsAt;
    };
    // Every case calls this first, so the search-path directories "takes" and "more/deep" always
    // exist.
    const auto subdirectories = [] {
        fs::create_directories("takes");
        fs::create_directories("more/deep");
    };
    // With "::takes:more/deep" the empty entries are not taken as the first directory: the new
    // file lands in takes.
    const Case cases[] = {
        {"a plain name", subdirectories, "", "plain.aiff", "plain.aiff"},
        {"a name beginning with ./", subdirectories, "takes", "./dot.aiff", "dot.aiff"},
        {"a new name goes to the first search-path directory", subdirectories,
         "::takes:more/deep", "new.aiff", "takes/new.aiff"},
        {"a name found in a later search-path directory is overwritten there",
         [&] {
             subdirectories();
             // A 100000-byte file, far larger than one recorded block, so the size check below can
             // tell whether the old contents survived.
             writeText("more/deep/found.aiff", std::string(100000, 'x'));
         },
         "takes:more/deep", "found.aiff", "more/deep/found.aiff"},
        {"a name in the working directory comes before the search path",
         [&] {
             subdirectories();
             writeText("here.aiff", std::string(100000, 'x'));
         },
         "takes", "here.aiff", "here.aiff"},
        {"a subdirectory in the name", subdirectories, "", "more/deep/sub.aiff",
         "more/deep/sub.aiff"},
        {"down and back up stays inside", subdirectories, "", "more/../back.aiff", "back.aiff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryWorkingDirectory scratch;
        c.setUp();
        // An accepted path gives no error line, and the recorder holds an open file right after
        // "record".
        record(c.searchPath, c.fileName, [](TestServer&, const Recording& r) {
            EXPECT_EQ(r.errors, "");
            ASSERT_NE(r.recorder, nullptr);
            EXPECT_TRUE(r.recorder->hasOpenFile());
        });
        // One block of the input, and the old contents of a file that was
        // there are gone.
        const RecordedFile file = readRecordedFile(c.landsAt);
        EXPECT_TRUE(file.opened);
        // The single pass that "record" runs writes exactly one block of 1024 frames.
        EXPECT_EQ(file.frames, 1024);
        // Much smaller than the 100000 bytes some setUps write, so the recording replaced the file
        // rather than adding to it.
        EXPECT_LT(fs::file_size(c.landsAt), 3000u);
    }
}

// "record" once emptied files the server itself was using. Each case opens
// a file the way the server does, then aims a recorder at it under some
// name; the recorder is refused and the file keeps every byte.
TEST(RecordingConfinement, RefusesAFileTheServerHasOpen)
{
    struct Case {
        const char* name;
        // Opens "busy.wav" (already written) in the server `t`; what it
        // returns keeps the file open until the case ends.
        std::function<std::shared_ptr<void>(TestServer&)> open;
        std::string recordTo;
    };
    // Returns null because the server itself keeps the sample open while it plays; no holder is
    // needed.
    const auto playSample = [](TestServer& t) -> std::shared_ptr<void> {
        t.command("server", "sample", "busy.wav", t.createListener());
        t.command("object", handleOf(t.client.receive()), "play");
        return nullptr;
    };
    // The first recorder is paused rather than stopped, leaving busy.wav as its file while the
    // second recorder is aimed at it.
    const auto anotherRecorder = [](TestServer& t) -> std::shared_ptr<void> {
        t.command("server", "recordfile", "busy.wav", t.createListener());
        const int32_t first = handleOf(t.client.receive());
        t.command("object", first, "record");
        t.command("object", first, "pause");
        return nullptr;
    };
    const auto outputFile = [](TestServer&) -> std::shared_ptr<void> {
        // shared_ptr<void> built from a typed pointer keeps the deleter for that type, so the
        // right destructor closes the file when the holder goes.
        return std::shared_ptr<void>(WavFileOutput::open("busy.wav", 1, 22050));
    };
    const auto inputFile = [](TestServer&) -> std::shared_ptr<void> {
        return std::shared_ptr<void>(FileInput::open("busy.wav", 1, 1024));
    };
    const auto journal = [](TestServer&) -> std::shared_ptr<void> {
        return std::shared_ptr<void>(JournalWriter::open("busy.wav", JournalHeader{}));
    };
    const Case cases[] = {
        {"a playing sample file", playSample, "busy.wav"},
        {"a playing sample file under another name", playSample, "sub/../busy.wav"},
        {"another recorder's file", anotherRecorder, "./busy.wav"},
        {"the output file", outputFile, "busy.wav"},
        {"the input file", inputFile, "busy.wav"},
        {"the journal", journal, "busy.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryWorkingDirectory scratch;
        // sub exists so that "sub/../busy.wav" resolves to busy.wav.
        fs::create_directory("sub");
        // busy.wav is written before any opener runs, and it is the file whose bytes must survive.
        ASSERT_TRUE(writeAudioFile("busy.wav", AudioFileSpec{}, countingInput()));
        TestServerOptions options;
        options.input = countingInput();
        TestServer t(options);
        // The holder lives until this iteration ends, so the file is still open when the second
        // recorder tries it.
        const std::shared_ptr<void> holder = c.open(t);
        // Snapshot taken after the opener ran, so only the refused recorder could account for a
        // difference.
        const std::vector<unsigned char> before = readFileBytes("busy.wav");

        t.command("server", "recordfile", c.recordTo.c_str(), t.createListener());
        const int32_t recorder = handleOf(t.client.receive());
        std::string errors;
        {
            ConsoleCapture console;
            t.command("object", recorder, "record");
            errors = console.err();
        }
        // The error repeats the name as sent, such as "sub/../busy.wav" or "./busy.wav", yet every
        // spelling is refused, so the match does not depend on how the name is written.
        EXPECT_EQ(errors, "ERROR: refusing to record to \"" + c.recordTo +
                              "\": this server already has the file open\n");
        EXPECT_EQ(readFileBytes("busy.wav"), before);
    }
}
