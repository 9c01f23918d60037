// Bundles over real loopback UDP, pass by pass: messages applied in order,
// nested bundles, time tags held to the pass they name (with `realtime` 0 a
// pass starts at the NTP time of the start plus the passes so far times the
// block period), the queue's bound, malformed bundles and where replies go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/NtpTime.h"
#include "sounds/Amplitude.h"
#include "sounds/Tone.h"
#include "sounds/WhiteNoise.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/OscBytes.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

uint32_t floatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::string gain(float value)
{
    return message("server", ",sf", str("gain") + i32(floatBits(value)));
}

std::string create(const char* kind, int32_t listener)
{
    return message("server", ",si", str(kind) + i32(static_cast<uint32_t>(listener)));
}

std::string play(int32_t sound)
{
    return message("object", ",is", i32(static_cast<uint32_t>(sound)) + str("play"));
}

void sendBytes(MessageSender& to, const std::string& bytes)
{
    to.sendRaw(bytes.data(), bytes.size());
}

// The NTP time `seconds` after the start of pass 0.
NtpTime afterStart(TestServer& t, double seconds)
{
    return t.server().ntpAtStart() + static_cast<NtpTime>(seconds * 4294967296.0);
}

// The first pass that starts at or after `time`.
uint64_t firstPassAtOrAfter(TestServer& t, NtpTime time)
{
    const auto frames = static_cast<uint64_t>(t.blockSize() / t.settings.outputChannels);
    uint64_t pass = 0;
    while (ntpAfterFrames(t.server().ntpAtStart(), pass * frames, t.settings.srate) < time)
        ++pass;
    return pass;
}

bool silent(const std::vector<int16_t>& block)
{
    for (int16_t s : block)
        if (s != 0)
            return false;
    return true;
}

} // namespace

TEST(Bundles, AnImmediateBundleAppliesAllItsMessagesInOrderInOnePass)
{
    TestServer t;
    const int32_t listener = t.createListener();
    const int32_t first = t.createSound("tone", listener);
    // Each message needs the ones before it: the sounds it plays and sets
    // are made earlier in the same bundle. A mistyped message in the middle
    // is dropped with its line; the rest still apply.
    const std::string b = bundle(kNtpImmediately,
                                 {create("tone", listener), create("whitenoise", listener),
                                  play(first + 1),
                                  message("object", ",isf",
                                          i32(static_cast<uint32_t>(first + 2)) + str("amplitude") +
                                              i32(floatBits(0.5f))),
                                  message("server", ",ss", str("gain") + str("loud")),
                                  gain(0.25f), gain(0.75f)});
    const ConsoleText console = captureConsole([&] {
        sendBytes(t.client, b);
        t.pass();
    });
    EXPECT_EQ(console.out, "WARNING: dorvuServer dropped \"server\" \"gain\" \"loud\" from "
                           "127.0.0.1: got \",ss\", expected \",sf\"\n");
    EXPECT_EQ(handleOf(t.client.receive()), first + 1);
    EXPECT_EQ(handleOf(t.client.receive()), first + 2);
    auto* tone = dynamic_cast<Tone*>(t.db().findSound(first + 1));
    auto* noise = dynamic_cast<WhiteNoise*>(t.db().findSound(first + 2));
    ASSERT_NE(tone, nullptr);
    ASSERT_NE(noise, nullptr);
    EXPECT_TRUE(tone->isPlaying());
    EXPECT_EQ(noise->getAmplitude(), 0.5f);
    EXPECT_EQ(t.db().masterGain, 0.75f);
}

TEST(Bundles, NestedBundlesApplyInPlaceInOrder)
{
    TestServer t;
    const int32_t listener = t.createListener();
    const int32_t first = t.createSound("tone", listener);
    // Handles are given out in the order the messages apply.
    const std::string b = bundle(
        kNtpImmediately,
        {create("tone", listener),
         bundle(kNtpImmediately,
                {create("whitenoise", listener), bundle(0, {create("amplitude", listener)})}),
         create("tone", listener)});
    sendBytes(t.client, b);
    t.pass();
    EXPECT_NE(dynamic_cast<Tone*>(t.db().findSound(first + 1)), nullptr);
    EXPECT_NE(dynamic_cast<WhiteNoise*>(t.db().findSound(first + 2)), nullptr);
    EXPECT_NE(dynamic_cast<Amplitude*>(t.db().findSound(first + 3)), nullptr);
    EXPECT_NE(dynamic_cast<Tone*>(t.db().findSound(first + 4)), nullptr);
}

TEST(Bundles, ABundleHalfASecondAheadStartsItsToneAtTheFirstPassFromThatTime)
{
    TestServer t;
    const int32_t listener = t.createListener();
    const int32_t tone = t.createSound("tone", listener);
    const NtpTime due = afterStart(t, 0.5);
    const uint64_t expected = firstPassAtOrAfter(t, due);
    ASSERT_GT(expected, t.server().passCount());
    sendBytes(t.client, bundle(due, {play(tone)}));
    const size_t firstBlock = t.output().blocks;
    while (t.server().passCount() <= expected)
        t.pass();
    EXPECT_TRUE(t.db().findSound(tone)->isPlaying());
    // Silent up to the pass before, sounding from that pass on.
    const auto blockSize = static_cast<size_t>(t.blockSize());
    for (size_t block = firstBlock; block < expected; ++block)
        EXPECT_TRUE(silent(t.output().block(block, blockSize))) << block;
    EXPECT_FALSE(silent(t.output().block(expected, blockSize)));
}

TEST(Bundles, ABurstOutOfOrderAppliesInTimeTagOrderTiesInArrivalOrder)
{
    TestServerOptions options;
    options.messagesperpass = 0;
    TestServer t(options);
    struct Sent {
        double seconds;
        float gain;
    };
    const Sent burst[] = {{0.3, 0.3f}, {0.1, 0.1f}, {0.2, 0.2f}, {0.1, 0.15f}, {0.0, 0.05f}};
    for (const Sent& s : burst)
        sendBytes(t.client, bundle(afterStart(t, s.seconds), {gain(s.gain)}));
    // The gain each pass ends with: the bundles of a pass apply in order.
    std::vector<float> seen;
    const uint64_t last = firstPassAtOrAfter(t, afterStart(t, 0.3));
    while (t.server().passCount() <= last) {
        t.pass();
        seen.push_back(t.db().masterGain);
    }
    std::vector<float> expected(seen.size(), 1.0f);
    const uint64_t at[] = {firstPassAtOrAfter(t, afterStart(t, 0.0)),
                           firstPassAtOrAfter(t, afterStart(t, 0.1)),
                           firstPassAtOrAfter(t, afterStart(t, 0.2)), last};
    const float gains[] = {0.05f, 0.15f, 0.2f, 0.3f};
    for (size_t i = 0; i < 4; ++i)
        for (size_t pass = at[i]; pass < expected.size(); ++pass)
            expected[pass] = gains[i];
    EXPECT_EQ(seen, expected);
}

TEST(Bundles, ALaterNestedBundleWaitsForItsOwnTime)
{
    TestServer t;
    const NtpTime later = afterStart(t, 0.3);
    sendBytes(t.client, bundle(kNtpImmediately, {gain(0.5f), bundle(later, {gain(0.25f)})}));
    t.pass();
    EXPECT_EQ(t.db().masterGain, 0.5f);
    const uint64_t due = firstPassAtOrAfter(t, later);
    t.pass(static_cast<int>(due - t.server().passCount()));
    EXPECT_EQ(t.db().masterGain, 0.5f);
    t.pass();
    EXPECT_EQ(t.db().masterGain, 0.25f);
}

TEST(Bundles, RepliesToMessagesInABundleGoWhereTheSendersRepliesGo)
{
    TestServerOptions options;
    options.messagesperpass = 0;
    TestServer t(options);
    OscPeer peer(t.client.serverPort());
    const std::string slashPing = message("/server", ",s", str("ping"));
    // Held, then answered at its pass from the sender it was held with.
    sendBytes(peer, bundle(afterStart(t, 0.2), {slashPing}));
    sendBytes(t.client, bundle(kNtpImmediately, {message("server", ",s", str("ping"))}));
    t.pass();
    const auto bare = t.client.receive();
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->address, "client");
    EXPECT_FALSE(peer.receive(0));
    t.pass(static_cast<int>(firstPassAtOrAfter(t, afterStart(t, 0.2)) - t.server().passCount()));
    EXPECT_FALSE(peer.receive(0));
    t.pass();
    const auto slash = peer.receive();
    ASSERT_TRUE(slash);
    EXPECT_EQ(slash->reply.address, "/client");
    EXPECT_EQ(slash->from.port, t.client.serverPort());
}

TEST(Bundles, AFullQueueDropsTheNewestWithOneLine)
{
    TestServerOptions options;
    options.messagesperpass = 0;
    options.heldbundles = 3;
    TestServer t(options);
    const ConsoleText console = captureConsole([&] {
        for (int i = 1; i <= 8; ++i)
            sendBytes(t.client, bundle(afterStart(t, 0.1 * i), {gain(0.1f * static_cast<float>(i))}));
        t.pass();
    });
    const std::string size = std::to_string(bundle(0, {gain(1.0f)}).size());
    EXPECT_EQ(console.out,
              "WARNING: dorvuServer holds as many bundles for later as it can (3 bundles, " +
                  std::to_string(3 * std::stoul(size)) +
                  " of 4098 bytes); dropped a bundle of " + size +
                  " bytes from 127.0.0.1, and drops further bundles without a line until half "
                  "the room is free, and 10 s at least\n");
    EXPECT_EQ(t.server().heldBundles().count(), 3u);
    // The three held are the first three sent.
    t.pass(static_cast<int>(firstPassAtOrAfter(t, afterStart(t, 0.9)) + 1));
    EXPECT_EQ(t.db().masterGain, 0.3f);
}

// With no room at all (`heldbundles` 0) every later bundle is dropped, and a
// client that keeps sending them gets a line every ten seconds of the pass
// clock (216 passes of 1024 frames at 22050 Hz), not one per bundle.
TEST(Bundles, DropsGiveALineAtMostEveryTenSeconds)
{
    TestServerOptions options;
    options.heldbundles = 0;
    TestServer t(options);
    const ConsoleText console = captureConsole([&] {
        for (int pass = 0; pass < 500; ++pass) {
            sendBytes(t.client, bundle(afterStart(t, 3600.0), {gain(0.5f)}));
            t.pass();
        }
    });
    size_t lines = 0;
    for (size_t at = console.out.find("WARNING"); at != std::string::npos;
         at = console.out.find("WARNING", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u) << console.out;
    EXPECT_EQ(t.db().masterGain, 1.0f);
}

TEST(Bundles, AMalformedBundleAppliesNothingAndSaysWhy)
{
    TestServer t;
    std::string b = bundle(kNtpImmediately, {gain(0.5f), gain(0.25f)});
    b.replace(16 + 4 + gain(0.5f).size(), 4, i32(400));
    const ConsoleText console = captureConsole([&] {
        sendBytes(t.client, b);
        t.pass();
    });
    EXPECT_EQ(console.out, "WARNING: dorvuServer dropped a bundle of " + std::to_string(b.size()) +
                               " bytes from 127.0.0.1: element 2 claims 400 bytes, past the end "
                               "of the bundle that holds it\n");
    EXPECT_EQ(t.db().masterGain, 1.0f);
    t.command("server", "ping");
    EXPECT_TRUE(t.client.receive());
}

TEST(Bundles, TimeRepliesWithThePassAndItsNtpStart)
{
    TestServer t;
    t.pass(5);
    t.command("server", "time");
    const auto reply = t.client.receive();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->args.size(), 4u);
    EXPECT_EQ(std::get<std::string>(reply->args[0]), "time");
    EXPECT_EQ(std::get<int32_t>(reply->args[1]), 5);
    const NtpTime start = ntpAfterFrames(t.server().ntpAtStart(), 5 * 1024, 22050);
    EXPECT_EQ(static_cast<uint32_t>(std::get<int32_t>(reply->args[2])), start >> 32);
    EXPECT_EQ(static_cast<uint32_t>(std::get<int32_t>(reply->args[3])), start & 0xFFFFFFFFu);
}
