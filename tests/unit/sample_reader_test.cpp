// Sample files on the reader thread, seen from passes of the main loop: a
// slow disk gives counted silent blocks instead of a late pass, a file many
// sounds play is decoded once and holds no descriptor, a changed file is
// decoded again, and "channel" picks what plays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/SampleReader.h"
#include "sounds/SampleFile.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

constexpr size_t kBlock = 1024;

std::vector<int16_t> numbered(size_t count, int first = 1)
{
    std::vector<int16_t> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = static_cast<int16_t>(first + static_cast<int>(i % 20000));
    return v;
}

// A server in the test process whose passes never wait for the reader, as
// when the output keeps time.
struct LiveServer {
    explicit LiveServer(const TestServerOptions& options = {}) : t(options)
    {
        t.db().sampleReader()->setWaitForDisk(false);
        listener = t.createListener();
    }

    int32_t sample(const char* name)
    {
        t.command("server", "sample", name, listener);
        const int32_t handle = handleOf(t.client.receive());
        t.command("object", handle, "distance", -1.0f);
        return handle;
    }
    std::vector<int16_t> block() { return t.output().lastBlock(kBlock); }
    SampleFile* sound(int32_t handle)
    {
        return dynamic_cast<SampleFile*>(t.db().findSound(handle));
    }
    // Runs passes (pausing between them so the reader gets its turn) until
    // one gives a block that is not silent; that block, or an empty vector.
    std::vector<int16_t> firstSoundingBlock()
    {
        for (int i = 0; i < 2000; ++i) {
            t.pass();
            const std::vector<int16_t> b = block();
            if (std::any_of(b.begin(), b.end(), [](int16_t s) { return s != 0; }))
                return b;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return {};
    }

    TemporaryWorkingDirectory directory;
    TestServer t;
    int32_t listener = 0;
};

} // namespace

TEST(SampleReader, AnEmptyPipeGivesCountedSilentBlocksAndThePlayingResumesInOrder)
{
    LiveServer s;
    ASSERT_EQ(::mkfifo("slow.raw", 0600), 0);
    // The test is the writer; it keeps the pipe open without blocking.
    const int writer = ::open("slow.raw", O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const int32_t h = s.sample("slow.raw");
    s.t.command("object", h, "play");
    // Nothing to read: every pass still ends, with a silent block, counted.
    s.t.pass(9);
    EXPECT_EQ(s.t.output().samples().size() % kBlock, 0u);
    EXPECT_EQ(s.block(), std::vector<int16_t>(kBlock, 0));
    EXPECT_EQ(s.sound(h)->dryBlocks(), 10u);
    EXPECT_EQ(s.t.db().sampleReader()->dryBlocks(), 10u);

    // Three blocks arrive: they play whole and in order, however many
    // silent blocks the reader's lateness puts before or between them.
    const std::vector<int16_t> data = numbered(3 * kBlock);
    ASSERT_EQ(::write(writer, data.data(), data.size() * 2),
              static_cast<ssize_t>(data.size() * 2));
    std::vector<int16_t> heard = s.firstSoundingBlock();
    ASSERT_FALSE(heard.empty());
    while (heard.size() < data.size()) {
        const std::vector<int16_t> next = s.firstSoundingBlock();
        ASSERT_FALSE(next.empty());
        heard.insert(heard.end(), next.begin(), next.end());
    }
    EXPECT_EQ(heard, data);
    const uint64_t dry = s.sound(h)->dryBlocks();
    EXPECT_GE(dry, 10u);

    // The writer goes: the pipe ends, the client hears of it, and the
    // silent blocks are reported on one line.
    ::close(writer);
    std::string out;
    {
        ConsoleCapture console;
        for (int i = 0; i < 2000 && s.sound(h)->isPlaying(); ++i) {
            s.t.pass();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        out = console.out();
    }
    EXPECT_FALSE(s.sound(h)->isPlaying());
    const auto reply = s.t.client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->address, "object");
    const uint64_t total = s.sound(h)->dryBlocks();
    EXPECT_EQ(out, "WARNING: sample file \"slow.raw\" of sound " + std::to_string(h) + " played " +
                       std::to_string(total) + " silent blocks: the disk was late\n");
}

TEST(SampleReader, AFileThatNeverOpensIsNotReportedAsLate)
{
    LiveServer s;
    {
        std::FILE* f = std::fopen("broken.wav", "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("RIFF but nothing a library could read as a wave file", f);
        std::fclose(f);
    }
    // The opening is slow, so the first blocks play silent before it fails.
    s.t.db().sampleReader()->setReadDelayMicrosForTesting(100000);
    ConsoleCapture console;
    const int32_t h = s.sample("broken.wav");
    s.t.command("object", h, "play");
    s.t.pass(2);
    s.t.db().sampleReader()->setReadDelayMicrosForTesting(0);
    for (int i = 0; i < 2000 && console.err().find("failed to open") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.t.command("object", h, "stop");
    s.t.pass();
    const std::string out = console.out();
    const std::string err = console.err();
    EXPECT_NE(err.find("failed to open"), std::string::npos) << err;
    EXPECT_EQ(out.find("the disk was late"), std::string::npos) << out;
}

TEST(SampleReader, AFileSlowToOpenStartsSilentThenPlaysFromItsStart)
{
    LiveServer s;
    const std::vector<int16_t> data = numbered(2 * kBlock + 100);
    ASSERT_TRUE(writeAudioFile("late.wav", {}, data));
    // Every read of the reader takes a tenth of a second.
    s.t.db().sampleReader()->setReadDelayMicrosForTesting(100000);
    const int32_t h = s.sample("late.wav");
    s.t.command("object", h, "play");
    EXPECT_EQ(s.block(), std::vector<int16_t>(kBlock, 0));
    s.t.db().sampleReader()->setReadDelayMicrosForTesting(0);
    EXPECT_EQ(s.firstSoundingBlock(), std::vector<int16_t>(data.begin(), data.begin() + kBlock));
    EXPECT_GE(s.sound(h)->dryBlocks(), 1u);
}

TEST(SampleReader, TwoThousandSoundsOfOneFileShareOneDecodingAndNoDescriptor)
{
    constexpr int kSounds = 2000;
    TemporaryWorkingDirectory directory;
    // Values from -20 to 20: 2,000 of them saturate at the ends.
    std::vector<int16_t> data(3 * kBlock);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<int16_t>(static_cast<int>(i % 41) - 20);
    // Stereo: the first channel holds the signal.
    std::vector<int16_t> stereo(data.size() * 2, 7);
    for (size_t i = 0; i < data.size(); ++i)
        stereo[2 * i] = data[i];
    ASSERT_TRUE(writeAudioFile("rain.wav", {AF_FILE_WAVE, 2}, stereo));

    TestServer t;
    const int32_t listener = t.createListener();
    const int before = openDescriptors();
    std::vector<SampleFile*> sounds;
    for (int i = 0; i < kSounds; ++i) {
        auto sound = std::make_unique<SampleFile>(&t.db(), listener, &t.settings, "rain.wav");
        sound->setDistance(-1.0f);
        sound->play();
        sounds.push_back(sound.get());
        t.db().addSound(std::move(sound));
    }
    EXPECT_LE(openDescriptors() - before, 4);
    EXPECT_EQ(t.db().sampleReader()->openFiles(), 0);
    EXPECT_EQ(t.db().sampleReader()->cachedFiles(), 1u);
    EXPECT_EQ(t.db().sampleReader()->cachedBytes(), stereo.size() * 2);
    for (size_t b = 0; b < 3; ++b) {
        t.pass();
        EXPECT_LE(openDescriptors() - before, 4);
        const std::vector<int16_t> out = t.output().lastBlock(kBlock);
        for (size_t i = 0; i < kBlock; ++i) {
            const int32_t sum = kSounds * data[b * kBlock + i];
            ASSERT_EQ(out[i], std::clamp(sum, -32768, 32767)) << "block " << b << " frame " << i;
        }
    }
}

TEST(SampleReader, AChangedFileIsDecodedAgainForTheSoundsMadeAfter)
{
    TemporaryWorkingDirectory directory;
    TestServer t;
    const int32_t listener = t.createListener();
    const auto make = [&](const char* name) {
        auto sound = std::make_unique<SampleFile>(&t.db(), listener, &t.settings, name);
        sound->setDistance(-1.0f);
        sound->play();
        SampleFile* raw = sound.get();
        t.db().addSound(std::move(sound));
        return raw;
    };
    ASSERT_TRUE(writeAudioFile("a.wav", {}, std::vector<int16_t>(kBlock, 100)));
    SampleFile* first = make("a.wav");
    // Another size.
    ASSERT_TRUE(writeAudioFile("a.wav", {}, std::vector<int16_t>(2 * kBlock, 200)));
    SampleFile* second = make("a.wav");
    t.pass();
    // Each plays what the file held when it was made: 100 + 200.
    EXPECT_EQ(t.output().lastBlock(kBlock), std::vector<int16_t>(kBlock, 300));
    EXPECT_EQ(t.db().sampleReader()->cachedFiles(), 2u);
    // The same size, another modification time.
    first->kill();
    second->kill();
    t.pass();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(writeAudioFile("a.wav", {}, std::vector<int16_t>(2 * kBlock, 50)));
    struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "a.wav", times, 0), 0);
    make("a.wav");
    t.pass();
    EXPECT_EQ(t.output().lastBlock(kBlock), std::vector<int16_t>(kBlock, 50));
}

TEST(SampleReader, TheLeastRecentlyUsedUnheldFileLeavesAFullCache)
{
    TemporaryWorkingDirectory directory;
    TestServerOptions options;
    options.samplecache = 1;
    TestServer t(options);
    const int32_t listener = t.createListener();
    // Three files of 400 KiB: two fit in 1 MiB.
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        ASSERT_TRUE(writeAudioFile(name, {}, std::vector<int16_t>(200 * 1024, 1)));
    SampleReader& reader = *t.db().sampleReader();
    auto a = std::make_unique<SampleFile>(&t.db(), listener, &t.settings, "a.wav");
    auto b = std::make_unique<SampleFile>(&t.db(), listener, &t.settings, "b.wav");
    a.reset();  // a is no longer held, b is
    auto c = std::make_unique<SampleFile>(&t.db(), listener, &t.settings, "c.wav");
    t.pass();
    EXPECT_EQ(reader.cachedFiles(), 2u);
    EXPECT_EQ(reader.cachedBytes(), 2u * 400 * 1024);
    // With b and c held, a fourth file has no room: it streams, with its
    // file open.
    ASSERT_TRUE(writeAudioFile("d.wav", {}, std::vector<int16_t>(200 * 1024, 1)));
    auto d = std::make_unique<SampleFile>(&t.db(), listener, &t.settings, "d.wav");
    t.pass();
    EXPECT_EQ(reader.cachedFiles(), 2u);
    EXPECT_EQ(reader.openFiles(), 1);
    d.reset();
    for (int i = 0; i < 200 && reader.openFiles() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(reader.openFiles(), 0);
}

TEST(SampleReader, ChannelPicksAChannelOrMixesThemAll)
{
    TemporaryWorkingDirectory directory;
    TestServer t;
    const int32_t listener = t.createListener();
    // Three channels: 300, -600 and 1200 in every frame.
    std::vector<int16_t> frames;
    for (size_t i = 0; i < 2 * kBlock; ++i)
        frames.insert(frames.end(), {300, -600, 1200});
    ASSERT_TRUE(writeAudioFile("three.wav", {AF_FILE_WAVE, 3}, frames));
    t.command("server", "sample", "three.wav", listener);
    const int32_t h = handleOf(t.client.receive());
    t.command("object", h, "distance", -1.0f);
    t.command("object", h, "loop", 1);
    t.command("object", h, "play");
    EXPECT_EQ(t.output().lastBlock(kBlock), std::vector<int16_t>(kBlock, 300));
    const struct {
        int32_t channel;
        int16_t heard;
    } cases[] = {{2, 1200}, {1, -600}, {-1, 300}, {0, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        t.command("object", h, "CHANNEL", c.channel);
        EXPECT_EQ(t.output().lastBlock(kBlock), std::vector<int16_t>(kBlock, c.heard));
    }
    // No such channel: a line, and the channel stays.
    for (const int32_t bad : {3, -2}) {
        std::string out;
        {
            ConsoleCapture console;
            t.command("object", h, "channel", bad);
            out = console.out();
        }
        EXPECT_EQ(out, "WARNING: sound " + std::to_string(h) + ": \"three.wav\" has no channel " +
                           std::to_string(bad) + "; channel stays 0\n");
        EXPECT_EQ(t.output().lastBlock(kBlock), std::vector<int16_t>(kBlock, 300));
    }
}

namespace {

// Waits until the reader has done `reads` reads of file data, or `done`
// holds; false after a minute without either.
template <typename Done>
bool waitForReads(const SampleReader& reader, uint64_t reads, Done&& done)
{
    for (int i = 0; i < 3000000; ++i) {
        if (reader.readsDone() >= reads || done())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return false;
}

} // namespace

// A file entering the cache is decoded a few reads at a time, and a streamed
// sound's ring is refilled in between. The passes are paced by the disk, not
// by a clock: one block of output for every four reads the reader makes (a
// disk four times slower than real time for the streamed file alone). Were
// the file decoded in one go, the ring of a few blocks would run dry about
// thirty blocks in.
TEST(SampleReader, AStreamedSoundKeepsPlayingWhileALongFileIsDecoded)
{
    TestServerOptions options;
    options.samplecache = 1;  // MiB: 524,288 mono frames
    LiveServer s(options);
    ASSERT_TRUE(writeAudioFile("long.wav", {}, numbered(500000)));
    ASSERT_TRUE(writeAudioFile("streamed.wav", {}, numbered(600000)));
    SampleReader& reader = *s.t.db().sampleReader();
    const int32_t streamed = s.sample("streamed.wav");
    s.t.command("object", streamed, "play");
    ASSERT_FALSE(s.firstSoundingBlock().empty());
    const uint64_t dryBefore = s.sound(streamed)->dryBlocks();

    reader.setReadDelayMicrosForTesting(500);
    const int32_t decoded = s.sample("long.wav");
    SampleFile& entering = *s.sound(decoded);
    constexpr uint64_t kReadsPerPass = 4;
    uint64_t next = reader.readsDone() + kReadsPerPass;
    int passes = 0;
    for (;;) {
        ASSERT_TRUE(waitForReads(reader, next, [&] { return entering.fileIsUsable(); }));
        if (entering.fileIsUsable())
            break;
        s.t.pass();
        ++passes;
        next += kReadsPerPass;
    }
    reader.setReadDelayMicrosForTesting(0);
    EXPECT_EQ(reader.cachedFiles(), 1u);
    EXPECT_GE(passes, 25);
    EXPECT_EQ(s.sound(streamed)->dryBlocks(), dryBefore) << "over " << passes << " passes";
}

// Sounds made while their file is being decoded wait for that one decoding:
// the file is read once, and none of them holds a descriptor.
TEST(SampleReader, SoundsMadeWhileTheirFileDecodesShareThatDecoding)
{
    constexpr int kSounds = 20;
    LiveServer s;
    // Ten reads of 4,096 frames and a shorter eleventh.
    const std::vector<int16_t> data = numbered(10 * 4096 + 100);
    ASSERT_TRUE(writeAudioFile("rain.wav", {}, data));
    SampleReader& reader = *s.t.db().sampleReader();
    const uint64_t readsBefore = reader.readsDone();
    // The reader meets all the sounds in one round: the first starts the
    // decoding, the others find it under way.
    reader.holdForTesting(true);
    std::vector<int32_t> sounds;
    for (int i = 0; i < kSounds; ++i)
        sounds.push_back(s.sample("rain.wav"));
    reader.holdForTesting(false);
    for (const int32_t h : sounds) {
        ASSERT_TRUE(waitForReads(reader, UINT64_MAX, [&] { return s.sound(h)->fileIsUsable(); }));
        // All start in the same pass.
        s.sound(h)->play();
    }
    EXPECT_EQ(reader.readsDone() - readsBefore, 11u);
    EXPECT_EQ(reader.openFiles(), 0);
    EXPECT_EQ(reader.cachedFiles(), 1u);
    s.t.pass();
    const std::vector<int16_t> out = s.block();
    for (size_t i = 0; i < kBlock; ++i)
        ASSERT_EQ(out[i], std::clamp(kSounds * data[i], -32768, 32767)) << i;
}

// Two files that each fit the cache but not together, handed to the reader
// at once: the room of the one being decoded is set aside, so the other
// streams and the cache stays within its limit.
TEST(SampleReader, FilesDecodedAtOnceStayWithinTheCache)
{
    TestServerOptions options;
    options.samplecache = 1;  // MiB
    LiveServer s(options);
    // 600,000 bytes each.
    ASSERT_TRUE(writeAudioFile("a.wav", {}, numbered(300000)));
    ASSERT_TRUE(writeAudioFile("b.wav", {}, numbered(300000)));
    SampleReader& reader = *s.t.db().sampleReader();
    reader.holdForTesting(true);
    const int32_t a = s.sample("a.wav");
    const int32_t b = s.sample("b.wav");
    reader.holdForTesting(false);
    for (const int32_t h : {a, b})
        ASSERT_TRUE(waitForReads(reader, UINT64_MAX, [&] { return s.sound(h)->fileIsUsable(); }));
    EXPECT_EQ(reader.cachedFiles(), 1u);
    EXPECT_LE(reader.cachedBytes(), size_t{1} << 20);
    // The streamed one holds its descriptor.
    EXPECT_EQ(reader.openFiles(), 1);
}
