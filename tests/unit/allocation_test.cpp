// Passes of the main loop allocate nothing: this program counts every call
// of operator new (and, outside AddressSanitizer, of malloc and its kin)
// while a server plays tones, white noise and a level meter in stereo and
// takes in a message in most passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/CountingAllocator.h"
#include "sounds/Tone.h"
#include "tests/support/SceneCollector.h"
#include "tests/support/SpeakerLayouts.h"
#include "server/JournalFormat.h"
#include "server/JournalReader.h"
#include "server/NtpTime.h"
#include "tests/support/OscBytes.h"
#include "tests/support/TemporaryWorkingDirectory.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

const std::vector<Vec3> kStereo = {{-1.0f, 0.0f, -1.0f}, {1.0f, 0.0f, -1.0f}};

// Plays tones, noise and a meter (in stereo unless told otherwise) for 400
// passes, taking in a message in most of them (moving the sounds, the
// listener and its head), and counts what those passes allocate. A journal
// keeps the input blocks unless told otherwise; an input that fails now and
// then switches between failing and delivering every few passes.
void expectPassesAllocateNothing(const std::string& journal, int32_t mode = kModeStereo,
                                 const std::vector<Vec3>& speakers = kStereo,
                                 bool journalInputBlocks = true, bool inputFailsNowAndThen = false)
{
    TestServerOptions options;
    options.journal = journal;
    options.journalinput = !journal.empty() && journalInputBlocks ? 1 : 0;
    options.spatialization = mode;
    options.speakers = speakers;
    for (int i = 0; i < 40; ++i)
        options.input.push_back(static_cast<int16_t>((i / 10) % 2 == 0 ? 1010 : -1010));
    TestServer t(options);
    const int32_t listener = t.createListener();
    const int32_t tone = t.createSound("tone", listener);
    const int32_t noise = t.createSound("whitenoise", listener);
    const int32_t meter = t.createSound("amplitude", listener);
    ASSERT_GT(tone, 0);
    ASSERT_GT(noise, 0);
    ASSERT_GT(meter, 0);
    for (const int32_t sound : {tone, noise, meter})
        t.command("object", sound, "play");
    t.command("object", tone, "position", 3.0f, 0.0f, -4.0f);
    t.command("object", noise, "amplitude", 0.1f);
    // A client watches everything, every pass.
    for (const char* topic : {"status", "levels", "scene"})
        t.command("server", "subscribe", topic, 1000);

    // Each pass of the loop below takes in one of these (or nothing).
    int step = 0;
    const auto sendNext = [&] {
        const float x = static_cast<float>(step % 7) - 3.0f;
        switch (step++ % 8) {
        case 0: t.send("object", tone, "position", x, 0.0f, -2.0f); break;
        case 1: t.send("listener", listener, "position", 0.0f, 0.0f, x); break;
        case 2: t.send("object", meter, "getamplitude"); break;
        case 3: t.send("server", "gain", 0.9f); break;
        case 4: t.send("object", tone, "frequency", 440.0f + x); break;
        case 5: t.send("server", "ping"); break;
        case 6: t.send("object", noise, "distance", 2.0f); break;
        default: t.send("listener", listener, "orientation", 10.0f * x, x, 0.0f); break;
        }
    };
    // Warm up: every kind of message once, every lazily made buffer made.
    for (int i = 0; i < 16; ++i) {
        sendNext();
        t.pass();
    }
    t.client.drain();
    // The captured output keeps every block: room for those to come.
    t.output().reserve(t.output().samples().size() + 400u * static_cast<size_t>(t.blockSize()));

    const long allocations = allocationsDuring([&] {
        for (int i = 0; i < 400; ++i) {
            if (inputFailsNowAndThen)
                t.input()->fail = i % 10 >= 7;
            sendNext();
            t.pass();
        }
    });
    EXPECT_EQ(allocations, 0);
    // The passes did the work they were meant to: sound came out, the meter
    // measured and answered.
    // A block holds whole frames: with 13 channels that is 1014 samples, not
    // 1024, so the last block is measured by what the device was given.
    const auto last = t.output().lastBlock(t.output().samples().size() / t.output().blocks);
    EXPECT_TRUE(std::any_of(last.begin(), last.end(), [](int16_t s) { return s != 0; }));
    bool measured = false;
    while (const auto reply = t.client.receive(0)) {
        if (reply->address == "object" && reply->args.size() == 3)
            measured = measured || std::get<float>(reply->args[2]) > 0.05f;
    }
    EXPECT_TRUE(measured);
}

} // namespace

TEST(Allocation, PassesOfAPlayingServerAllocateNothing)
{
    expectPassesAllocateNothing("");
}

// Binaural rendering and vector base amplitude panning over a dome.
TEST(Allocation, PassesInHrtfAndArrayModesAllocateNothing)
{
    expectPassesAllocateNothing("", kModeHrtf, {});
    expectPassesAllocateNothing("", kModeArray, domeSpeakers());
}

// Journaling every datagram and every input block adds no allocation.
TEST(Allocation, PassesOfAJournalingServerAllocateNothing)
{
    TemporaryWorkingDirectory dir;
    expectPassesAllocateNothing(dir.file("session.journal"));
    std::string error;
    auto reader = JournalReader::open(dir.file("session.journal"), error);
    ASSERT_NE(reader, nullptr) << error;
    // An input block in each of the 416 passes, a datagram in most.
    EXPECT_GT(reader->records(), 700u);
    EXPECT_TRUE(reader->hasEnd());
}

// Without the input blocks the journal keeps where the input's reads switch
// between failing and delivering: no allocation either.
TEST(Allocation, PassesJournalingAnInputThatFailsNowAndThenAllocateNothing)
{
    TemporaryWorkingDirectory dir;
    expectPassesAllocateNothing(dir.file("session.journal"), kModeStereo, kStereo, false, true);
    std::string error;
    auto reader = JournalReader::open(dir.file("session.journal"), error);
    ASSERT_NE(reader, nullptr) << error;
    // Forty times failing, delivering again after all but the last.
    JournalRecord record;
    int switches = 0;
    while (reader->next(record))
        switches += record.type == journal::kInputFails ? 1 : 0;
    EXPECT_EQ(switches, 79);
}

// Bundles taken in, held, released and applied, nested ones included, the
// queue overflowing once, and each applied bundle journaled: no allocation.
TEST(Allocation, PassesThatHoldAndApplyBundlesAllocateNothing)
{
    TemporaryWorkingDirectory dir;
    TestServerOptions options;
    options.spatialization = kModeStereo;
    options.speakers = kStereo;
    options.messagesperpass = 0;
    options.heldbundles = 32;
    options.journal = dir.file("bundles.journal");
    TestServer t(options);
    const int32_t listener = t.createListener();
    const int32_t tone = t.createSound("tone", listener);
    t.command("object", tone, "position", 3.0f, 0.0f, -4.0f);
    const auto frames = static_cast<uint64_t>(t.blockSize() / t.settings.outputChannels);
    const auto passStart = [&](uint64_t pass) {
        return ntpAfterFrames(t.server().ntpAtStart(), pass * frames, t.settings.srate);
    };
    const auto frequency = [&](float hz) {
        uint32_t bits = 0;
        std::memcpy(&bits, &hz, sizeof bits);
        return message("object", ",isf", i32(static_cast<uint32_t>(tone)) + str("frequency") +
                                             i32(bits));
    };
    const std::string playTone = message("object", ",is", i32(static_cast<uint32_t>(tone)) +
                                                              str("play"));
    // Made before the passes that are counted: one per pass, due up to five
    // passes later, some at once with a nested bundle due later, and a
    // burst of far-off ones in the middle that overflows the queue.
    const uint64_t first = t.server().passCount() + 16;
    std::vector<std::vector<std::string>> perPass(416);
    for (uint64_t i = 0; i < perPass.size(); ++i) {
        const float hz = 300.0f + static_cast<float>(i % 50);
        const uint64_t pass = t.server().passCount() + i;
        if (i % 7 == 0)
            perPass[i].push_back(bundle(kNtpImmediately,
                                        {playTone, bundle(passStart(pass + 2), {frequency(hz)})}));
        else
            perPass[i].push_back(bundle(passStart(pass + i % 5), {frequency(hz), playTone}));
        if (i == 200)
            for (int b = 0; b < 40; ++b)
                perPass[i].push_back(bundle(passStart(pass + 100), {frequency(500.0f)}));
    }
    const auto runFrom = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            for (const std::string& b : perPass[i])
                t.client.sendRaw(b.data(), b.size());
            t.pass();
        }
    };
    // Warm up: every path once, the console's buffer made.
    runFrom(0, 16);
    ASSERT_EQ(t.server().passCount(), first);
    t.output().reserve(t.output().samples().size() + 400u * static_cast<size_t>(t.blockSize()));
    size_t mostHeld = 0;
    const long allocations = allocationsDuring([&] {
        for (size_t i = 16; i < perPass.size(); ++i) {
            runFrom(i, i + 1);
            mostHeld = std::max(mostHeld, t.server().heldBundles().count());
        }
    });
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(mostHeld, 32u);
    EXPECT_TRUE(t.db().findSound(tone)->isPlaying());
}

// A client watching a full table: the scene of 32,768 sounds goes out in
// bounded pushes, one frame spread over many passes, without allocating.
TEST(Allocation, ScenePushesOfAFullTableAllocateNothing)
{
    TestServerOptions options;
    options.spatialization = kModeStereo;
    options.speakers = {{-1.0f, 0.0f, -1.0f}, {1.0f, 0.0f, -1.0f}};
    TestServer t(options);
    const int32_t listener = t.createListener();
    dorvuDB& db = t.db();
    for (int32_t i = 0; i < dorvuDB::kSlots; ++i) {
        // A few play, so the peaks are measured too; the rest have listener
        // handle 0, and so no creation reply each.
        const bool plays = i % 1024 == 0;
        auto tone = std::make_unique<Tone>(&db, plays ? listener : 0, &t.settings);
        tone->setPosition(Vec3{static_cast<float>(i % 181), 0.0f, static_cast<float>(i / 181)});
        if (plays)
            tone->play();
        db.addSound(std::move(tone));
    }
    t.command("server", "subscribe", "scene", 1000);
    t.client.drain();
    t.output().reserve(t.output().samples().size() + 400u * static_cast<size_t>(t.blockSize()));

    SceneCollector scene;
    long allocations = 0;
    int passes = 0;
    int datagramsInAPass = 0;
    size_t bytesInAPass = 0;
    // Two frames: the first may have begun before the drain.
    int framesEnded = 0;
    while (framesEnded < 2 && passes < 400) {
        allocations += allocationsDuring([&] { t.pass(); });
        ++passes;
        int datagrams = 0;
        size_t bytes = 0;
        while (const auto reply = t.client.receive(0)) {
            scene.take(*reply);
            ++datagrams;
            bytes += reply->bytes;
            if (scene.ended && scene.endSounds >= 0) {
                ++framesEnded;
                if (framesEnded < 2)
                    scene.ended = false;
            }
        }
        datagramsInAPass = std::max(datagramsInAPass, datagrams);
        bytesInAPass = std::max(bytesInAPass, bytes);
    }
    EXPECT_EQ(allocations, 0);
    ASSERT_EQ(framesEnded, 2);
    EXPECT_EQ(scene.endSounds, dorvuDB::kSlots);
    ASSERT_EQ(scene.sounds.size(), static_cast<size_t>(dorvuDB::kSlots));
    EXPECT_TRUE(std::all_of(scene.sounds.begin(), scene.sounds.end(),
                            [](const auto& s) { return s.second.timesSeen == 1; }));
    EXPECT_LE(datagramsInAPass, 16) << "a push sends a bounded number of datagrams";
    EXPECT_LE(bytesInAPass, 65536u);
    EXPECT_LE(scene.largestDatagram, 8192u);
    EXPECT_GT(scene.datagrams, 16) << "the frame took several pushes";
    const SeenSound& playing = scene.sounds[db.sounds[1024]->handle()];
    EXPECT_EQ(playing.playing, 1);
    EXPECT_GT(playing.level, 0.1f);
}
