// A journaled session, replayed in the same process: the replay's output is
// the session's output sample for sample; replies become console lines; the
// input blocks and the blocks that came up empty are given back at their
// passes; a sample file changed since gives a WARNING.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioStreams.h"
#include "audio/SampleReader.h"
#include "server/JournalFormat.h"
#include "server/NtpTime.h"
#include "sounds/ASound.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/OscBytes.h"
#include "tests/support/ReplayRig.h"
#include "tests/support/SpeakerLayouts.h"
#include "tests/support/TemporaryWorkingDirectory.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

// A sound whose block comes up empty at the passes a test chooses, as a
// sample file's does when its reader is late. In a replay it asks the journal
// instead, and waits (here: never comes up empty) when the session did not.
class LateSound final : public ASound {
public:
    LateSound(SoundContext* context, std::vector<uint64_t> latePasses, const uint64_t* pass)
        : ASound(context, 0, &defaultSettings()), latePasses_(std::move(latePasses)), pass_(pass)
    {
        play();
    }

    bool produce(PassContext& context, float* mono) override
    {
        PassJournal* journal = context.audio->journal;
        bool dry;
        if (journal != nullptr && journal->replaying()) {
            dry = journal->wasDry(handle());
        } else {
            dry = std::find(latePasses_.begin(), latePasses_.end(), *pass_) != latePasses_.end();
            if (dry && journal != nullptr)
                journal->sampleBlockDry(handle());
        }
        for (int32_t i = 0; i < context.frames; ++i)
            mono[i] = dry ? 0.0f : static_cast<float>(1000 + i);
        return true;
    }

private:
    static const SpatialSettings& defaultSettings()
    {
        static const SpatialSettings settings;
        return settings;
    }

    std::vector<uint64_t> latePasses_;
    const uint64_t* pass_;
};

// A stereo server that takes in every waiting datagram and journals.
TestServerOptions stereoJournaling(const std::string& journal)
{
    TestServerOptions options;
    options.spatialization = kModeStereo;
    options.speakers = kStereoSpeakers;
    options.messagesperpass = 0;
    options.journal = journal;
    return options;
}

uint32_t bitsOf(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Runs a journaled session in "live/" of `dir` with a meter and a recorder of
// "take.aiff"; `drive` starts and plays them.
void runMeteredSession(TemporaryWorkingDirectory& dir, TestServerOptions options,
                       const std::function<void(TestServer&, int32_t meter, int32_t recorder)>& drive)
{
    std::filesystem::create_directory(dir.file("live"));
    std::filesystem::current_path(dir.file("live"));
    options.journal = dir.file("s.journal");
    TestServer t(options);
    const int32_t listener = t.createListener();
    const int32_t meter = t.createSound("amplitude", listener);
    t.send("server", "recordfile", "take.aiff", listener);
    t.pass();
    const int32_t recorder = handleOf(t.client.receive());
    drive(t, meter, recorder);
}

// Replays that session in "again/" with `input` (null: silence) where the
// journal holds no input blocks; the replay's recording must be the
// session's, byte for byte. Returns the replay's console.
ConsoleText replayMeteredSession(TemporaryWorkingDirectory& dir,
                                 std::unique_ptr<AudioInput> input = nullptr)
{
    std::filesystem::create_directory(dir.file("again"));
    std::filesystem::current_path(dir.file("again"));
    ReplayRig replay(dir.file("s.journal"), std::move(input));
    EXPECT_TRUE(replay.opened()) << replay.openError;
    if (!replay.opened())
        return {};
    const ConsoleText console = captureConsole([&] {
        replay.run();
        replay.server().shutdown();
    });
    const std::vector<unsigned char> recorded = readFileBytes(dir.file("live/take.aiff"));
    EXPECT_GT(recorded.size(), 10000u);
    EXPECT_TRUE(readFileBytes(dir.file("again/take.aiff")) == recorded)
        << "the replay's recording differs from the session's";
    return console;
}

} // namespace

TEST(JournalReplay, ReplayRendersTheSessionAgainSampleForSample)
{
    TemporaryWorkingDirectory dir;
    std::vector<int16_t> ramp(3000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
    writeRawFile(dir.file("ramp.raw"), ramp);
    const std::string journal = dir.file("s.journal");

    std::vector<int16_t> live;
    {
        TestServer t(stereoJournaling(journal));
        t.pass(3);
        const int32_t listener = t.createListener();
        const int32_t second = t.createListener();
        const int32_t tone = t.createSound("tone", listener);
        const int32_t noise = t.createSound("whitenoise", second);
        t.send("server", "sample", "ramp.raw", listener);
        t.send("server", "gain", 0.8f);
        t.pass();
        const int32_t sample = handleOf(t.client.receive());
        t.command("object", sample, "loop", 1);
        for (const int32_t sound : {tone, noise, sample})
            t.send("object", sound, "play");
        t.pass(2);
        // Irregular arrivals: several messages in one pass, then none for a while.
        for (int step = 0; step < 30; ++step) {
            const float x = static_cast<float>(step % 9) - 4.0f;
            t.send("listener", listener, "position", x, 0.0f, 0.5f * x);
            if (step % 4 == 0)
                t.send("object", tone, "frequency", 300.0f + 10.0f * x);
            if (step == 12)
                t.send("object", noise, "kill");
            if (step == 17)
                t.send("listener", second, "kill");
            t.pass(1 + step % 3);
        }
        t.command("server", "kill");
        live = t.output().samples();
        ASSERT_GT(t.server().passCount(), 60u);
    }

    ReplayRig replay(journal);
    ASSERT_TRUE(replay.opened()) << replay.openError;
    const ConsoleText console = captureConsole([&] { replay.run(); });
    EXPECT_EQ(replay.output().samples(), live);
    EXPECT_NE(console.out.find("REPLY to 127.0.0.1: \"client\" \"handle\" 3"), std::string::npos)
        << console.out;
    EXPECT_EQ(console.out.find("WARNING"), std::string::npos) << console.out;
}

// Bundles apply where the session applied them, held ones included: a
// bundle's datagram is not applied again at its intake, and a nested bundle
// held for later applies once, at its own record.
TEST(JournalReplay, HeldAndNestedBundlesReplayAtTheirPassesSampleForSample)
{
    TemporaryWorkingDirectory dir;
    const std::string journal = dir.file("b.journal");
    std::vector<int16_t> live;
    {
        TestServer t(stereoJournaling(journal));
        const int32_t listener = t.createListener();
        const int32_t tone = t.createSound("tone", listener);
        const int32_t noise = t.createSound("whitenoise", listener);
        // Off to the side, so that both channels sound.
        t.command("object", tone, "position", -2.0f, 0.0f, -3.0f);
        t.command("object", noise, "position", 3.0f, 0.0f, -1.0f);
        const NtpTime start = t.server().passStartNtp();
        const auto later = [&](double seconds) {
            return start + static_cast<NtpTime>(seconds * 4294967296.0);
        };
        const auto frequency = [&](float hz) {
            return message("object", ",isf",
                           i32(static_cast<uint32_t>(tone)) + str("frequency") + i32(bitsOf(hz)));
        };
        const auto command = [&](int32_t sound, const char* word) {
            return message("object", ",is", i32(static_cast<uint32_t>(sound)) + str(word));
        };
        const std::string bundles[] = {
            bundle(later(0.4), {frequency(700.0f), command(noise, "play")}),
            bundle(kNtpImmediately, {command(tone, "play"), bundle(later(0.2), {frequency(400.0f)})}),
            bundle(later(0.3), {command(tone, "pause")}),
            bundle(later(0.35), {command(tone, "play"), bundle(later(0.1), {frequency(300.0f)})}),
            bundle(later(0.6), {command(noise, "kill")}),
        };
        for (const std::string& b : bundles)
            t.client.sendRaw(b.data(), b.size());
        t.pass(40);
        t.command("server", "kill");
        live = t.output().samples();
        ASSERT_NE(std::count(live.begin(), live.end(), int16_t{0}),
                  static_cast<std::ptrdiff_t>(live.size()));
    }

    ReplayRig replay(journal);
    ASSERT_TRUE(replay.opened()) << replay.openError;
    const ConsoleText console = captureConsole([&] { replay.run(); });
    EXPECT_EQ(replay.output().samples(), live);
    EXPECT_EQ(console.out.find("WARNING"), std::string::npos) << console.out;
    // A replay applies bundles from their records only: it holds none.
    EXPECT_EQ(replay.server().heldBundles().count(), 0u);
}

TEST(JournalReplay, JournaledInputGivesTheMeterAndRecorderTheSameBlocks)
{
    TemporaryWorkingDirectory dir;
    std::vector<int16_t> input;
    for (int i = 0; i < 3000; ++i)
        input.push_back(static_cast<int16_t>((i * 7919) % 30000 - 15000));
    TestServerOptions options;
    options.input = input;
    options.journalinput = 1;
    runMeteredSession(dir, options, [](TestServer& t, int32_t meter, int32_t recorder) {
        t.send("object", meter, "play");
        t.send("object", recorder, "record");
        t.pass(5);
        t.command("object", meter, "getamplitude");
        t.pass(4);
        t.command("object", recorder, "pause");
        t.pass(3);
        t.command("object", recorder, "record");
        t.pass(2);
        t.command("object", meter, "getamplitude");
        t.command("server", "kill");
        t.client.receive();
        const auto reading = t.client.receive();
        ASSERT_TRUE(reading.has_value());
    });

    const ConsoleText console = replayMeteredSession(dir);
    // Both readings were of real input, not silence.
    EXPECT_NE(console.out.find("\"amplitude\""), std::string::npos) << console.out;
    EXPECT_EQ(console.out.find("\"amplitude\" 0\n"), std::string::npos) << console.out;
    EXPECT_EQ(console.out.find("WARNING"), std::string::npos) << console.out;
}

// Without journaled input a replay reads other input (here the same samples,
// as from the session's input file), but a meter keeps its last level and a
// recorder writes nothing while the input fails: the replay's input fails on
// exactly the passes where the session's did.
TEST(JournalReplay, AnInputThatFailsForSomePassesFailsAgainOnThosePasses)
{
    TemporaryWorkingDirectory dir;
    // Every block of this input has another level.
    std::vector<int16_t> input;
    for (int i = 0; i < 7000; ++i) {
        const int size = 300 + 250 * ((i / 97) % 40);
        input.push_back(static_cast<int16_t>(i % 2 == 0 ? size : -size));
    }
    TestServerOptions options;
    options.input = input;
    std::vector<float> liveLevels;
    runMeteredSession(dir, options, [&](TestServer& t, int32_t meter, int32_t recorder) {
        const auto level = [&] {
            t.command("object", meter, "getamplitude");
            const auto reply = t.client.receive();
            ASSERT_TRUE(reply.has_value());
            ASSERT_EQ(reply->args.size(), 3u);
            liveLevels.push_back(std::get<float>(reply->args[2]));
        };
        // Failing from the first read (as without an input device), then
        // delivering, failing mid-session and delivering again.
        t.input()->fail = true;
        t.send("object", meter, "play");
        t.send("object", recorder, "record");
        t.pass(3);
        level();
        t.input()->fail = false;
        t.pass(4);
        level();
        t.input()->fail = true;
        t.pass(3);
        level();
        level();
        t.input()->fail = false;
        t.pass(2);
        level();
        t.input()->fail = true;
        t.pass();
        t.input()->fail = false;
        t.pass(2);
        level();
        t.command("server", "kill");
    });
    // A reading gives the level of the pass before. Two readings while the
    // input failed are the same; once it delivers again, the level moves.
    ASSERT_EQ(liveLevels.size(), 6u);
    EXPECT_EQ(liveLevels[3], liveLevels[2]);
    EXPECT_NE(liveLevels[4], liveLevels[3]);

    const ConsoleText console = replayMeteredSession(dir, std::make_unique<ScriptedInput>(input, 1));
    std::vector<float> replayedLevels;
    for (size_t at = console.out.find("\"amplitude\" "); at != std::string::npos;
         at = console.out.find("\"amplitude\" ", at + 1))
        replayedLevels.push_back(std::strtof(console.out.c_str() + at + 12, nullptr));
    EXPECT_EQ(replayedLevels, liveLevels) << console.out;
    EXPECT_EQ(console.out.find("WARNING"), std::string::npos) << console.out;
}

TEST(JournalReplay, BlocksThatCameUpEmptyComeUpEmptyAgainAtTheirPasses)
{
    TemporaryWorkingDirectory dir;
    const std::string journal = dir.file("s.journal");
    const std::vector<uint64_t> late = {2, 3, 9};

    std::vector<int16_t> live;
    {
        TestServerOptions options;
        options.journal = journal;
        TestServer t(options);
        uint64_t pass = 0;
        t.db().addSound(std::make_unique<LateSound>(&t.db(), late, &pass));
        for (; pass < 12; ++pass)
            t.pass();
        live = t.output().samples();
    }
    ReplayRig replay(journal);
    ASSERT_TRUE(replay.opened()) << replay.openError;
    // The replay's own reader is never late.
    uint64_t never = 1000;
    replay.server().db().addSound(
        std::make_unique<LateSound>(&replay.server().db(), std::vector<uint64_t>{}, &never));
    replay.run();
    ASSERT_EQ(replay.output().samples().size(), live.size());
    EXPECT_EQ(replay.output().samples(), live);
    EXPECT_EQ(live[2 * 1024], 0);
    EXPECT_NE(live[1 * 1024], 0);
}

// A real sample file streamed by a slow reader. The session does not wait for
// the disk, so some blocks come up empty: held back at the start for certain,
// and later as the reader's slowness and the machine's load decide. The
// replay, whose reader is slow too, plays exactly those blocks empty and
// waits for the disk for every other, so its output is the session's.
TEST(JournalReplay, ASlowDisksEmptyBlocksOfARealSampleFileReplayExactly)
{
    TemporaryWorkingDirectory dir;
    std::vector<int16_t> data(30 * 1024 + 300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<int16_t>(1 + static_cast<int>(i % 20000));
    ASSERT_TRUE(writeAudioFile("slow.wav", {}, data));
    const std::string journal = dir.file("s.journal");
    constexpr int kHeldPasses = 3;
    constexpr int64_t kReadDelayMicros = 3000;

    std::vector<int16_t> live;
    uint64_t liveDryBlocks = 0;
    {
        TestServerOptions options;
        options.journal = journal;
        options.samplecache = 0;  // streamed, a read at a time
        TestServer t(options);
        SampleReader& reader = *t.db().sampleReader();
        // As when the output keeps time: a pass never waits for the disk.
        reader.setWaitForDisk(false);
        reader.setReadDelayMicrosForTesting(kReadDelayMicros);
        const int32_t listener = t.createListener();
        reader.holdForTesting(true);
        t.command("server", "sample", "slow.wav", listener);
        const int32_t h = handleOf(t.client.receive());
        t.command("object", h, "play");
        // The reader has not even opened the file: these blocks are empty.
        t.pass(kHeldPasses - 1);
        reader.holdForTesting(false);
        for (int i = 0; i < 20000 && t.db().findSound(h)->isPlaying(); ++i) {
            t.pass();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ASSERT_FALSE(t.db().findSound(h)->isPlaying());
        liveDryBlocks = reader.dryBlocks();
        live = t.output().samples();
    }
    // The whole file played, between however many empty blocks.
    ASSERT_EQ(std::count_if(live.begin(), live.end(), [](int16_t v) { return v != 0; }),
              static_cast<std::ptrdiff_t>(data.size()));

    // Every empty block is in the journal, the held ones among them.
    std::string error;
    auto recorded = JournalReader::open(journal, error);
    ASSERT_NE(recorded, nullptr) << error;
    JournalRecord record;
    std::vector<uint64_t> dryPasses;
    while (recorded->next(record))
        if (record.type == journal::kDryBlock)
            dryPasses.push_back(record.pass);
    EXPECT_EQ(dryPasses.size(), liveDryBlocks);
    ASSERT_GE(dryPasses.size(), static_cast<size_t>(kHeldPasses));

    ReplayRig replay(journal);
    ASSERT_TRUE(replay.opened()) << replay.openError;
    replay.server().db().sampleReader()->setReadDelayMicrosForTesting(kReadDelayMicros);
    const ConsoleText console = captureConsole([&] { replay.run(); });
    EXPECT_EQ(replay.server().db().sampleReader()->dryBlocks(), liveDryBlocks);
    ASSERT_EQ(replay.output().samples().size(), live.size());
    EXPECT_TRUE(replay.output().samples() == live) << "the replay's output differs";
    EXPECT_EQ(console.out.find("WARNING: sample file \"slow.wav\" differs"), std::string::npos)
        << console.out;
}

// A sample file that is not the one the session opened gives a WARNING that
// says how it differs, and plays.
TEST(JournalReplay, ASampleFileChangedSinceTheSessionGivesAWarningAndPlays)
{
    struct Case {
        const char* name;
        bool existsInSession;
        void (*change)(const std::string& path);
        const char* warning;
    };
    const Case cases[] = {
        {"longer", true,
         [](const std::string& path) {
             writeRawFile(path, std::vector<int16_t>(4096, 1000));
         },
         "WARNING: sample file \"a.raw\" differs from the one in the journal (its size"},
        {"the same bytes, touched", true,
         [](const std::string& path) {
             const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 5}};
             ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         },
         "WARNING: sample file \"a.raw\" differs from the one in the journal (its "
         "modification time); it plays anyway"},
        // The session could not find it, so the journal holds no record of it.
        {"missing in the session", false,
         [](const std::string& path) {
             writeRawFile(path, std::vector<int16_t>(2048, 1000));
         },
         "WARNING: sample file \"a.raw\" was not opened in the recorded session; it plays "
         "anyway"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryWorkingDirectory dir;
        if (c.existsInSession)
            writeRawFile(dir.file("a.raw"), std::vector<int16_t>(2048, 1000));
        const std::string journal = dir.file("s.journal");
        {
            TestServerOptions options;
            options.journal = journal;
            TestServer t(options);
            const int32_t listener = t.createListener();
            captureConsole([&] {
                t.send("server", "sample", "a.raw", listener);
                t.pass();
                const int32_t a = handleOf(t.client.receive());
                t.command("object", a, "play");
                t.pass(2);
            });
        }
        c.change(dir.file("a.raw"));
        ReplayRig replay(journal);
        ASSERT_TRUE(replay.opened()) << replay.openError;
        const ConsoleText console = captureConsole([&] { replay.run(); });
        EXPECT_NE(console.out.find(c.warning), std::string::npos) << console.out;
        EXPECT_EQ(replay.output().samples()[2 * 1024 + 5], 1000);
    }
}

// A journal that cannot be written is reported; the session goes on.
TEST(JournalReplay, AJournalThatCannotBeCreatedIsReportedAndTheServerGoesOn)
{
    TemporaryWorkingDirectory dir;
    TestServerOptions options;
    options.journal = dir.file("no/such/directory/s.journal");
    std::unique_ptr<TestServer> t;
    const ConsoleText console = captureConsole([&] { t = std::make_unique<TestServer>(options); });
    EXPECT_NE(console.err.find("ERROR: cannot write the journal \"" + options.journal +
                               "\"; the session is not journaled"),
              std::string::npos)
        << console.err;
    EXPECT_EQ(t->server().journal(), nullptr);
    EXPECT_GT(t->createListener(), 0);
}
