// Subscriptions: the table that schedules and ends them, the messages the
// pushes are built in, and the pushes a real server sends over loopback.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "server/ChannelLevels.h"
#include "server/PushMessage.h"
#include "server/ReplyTransport.h"
#include "server/ScenePush.h"
#include "server/SubscriptionPushes.h"
#include "server/Subscriptions.h"
#include "sounds/Tone.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/SceneCollector.h"
#include "tests/support/SpeakerLayouts.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

// Times in the subscription table are nanoseconds, so one second is 1e9.
constexpr int64_t kSecond = 1'000'000'000;
// These are two distinct host addresses for two clients.
constexpr uint32_t kHostA = 0x7F000001;
constexpr uint32_t kHostB = 0x7F000002;

// A client is an address and a port; the default port is 5901.
PushDestination client(uint32_t address, uint16_t port = 5901)
{
    PushDestination d;
    d.address = address;
    d.port = port;
    return d;
}

// The replies that wait, as "levels" pushes: channel count, then peak and RMS
// per channel.
std::vector<OscReply> levelPushes(OscClient& c)
{
    std::vector<OscReply> pushes;
    // Every reply waiting in the socket is consumed, and any that are not "levels" pushes are
    // thrown away. std::get throws if the first argument of a "client" reply is not a string.
    while (auto r = c.receive(0)) {
        if (r->address == "client" && !r->args.empty() &&
            std::get<std::string>(r->args[0]) == "levels")
            pushes.push_back(*r);
    }
    return pushes;
}

// The scene of one pass with a subscription to it, read whole.
SceneCollector oneScene(TestServer& t)
{
    // At 50 pushes a second, a scene is asked for on nearly every pass.
    t.command("server", "subscribe", "scene", 50);
    SceneCollector scene;
    // The loop stops at the end of a scene or after 20 passes, so the collector can come back
    // unfinished; callers assert that it ended.
    for (int i = 0; i < 20 && !scene.ended; ++i) {
        t.pass();
        while (auto r = t.client.receive(0))
            scene.take(*r);
    }
    return scene;
}

} // namespace

// The pass period is 512e9 / 22050, truncated to 23,219,954 ns, or about 43.07 passes a second. A
// loop from now = 0 to just under one second therefore runs 44 passes.
TEST(SubscriptionTable, PushesFollowTheRateAtMostOncePerPass)
{
    // Stereo passes of 512 frames at 22050 Hz, over one second.
    const int64_t period = 512LL * kSecond / 22050;
    struct Row {
        double rate;
        int pushes;
    };
    // A rate of 0.5 still pushes once, at time 0. Rates up to 43 are met, and 1000 is capped at
    // one push per pass, which is 44.
    const Row rows[] = {{0.5, 1}, {1.0, 1}, {10.0, 10}, {20.0, 20}, {43.0, 43}, {1000.0, 44}};
    for (const Row& row : rows) {
        SubscriptionTable table;
        // Every subscription starts at time 0.
        ASSERT_EQ(table.subscribe(client(kHostA), PushTopic::Levels, row.rate, 0),
                  SubscriptionTable::Result::Subscribed);
        int pushes = 0;
        for (int64_t now = 0; now < kSecond; now += period)
            table.pushDue(now, [&](Subscription&) { ++pushes; });
        EXPECT_EQ(pushes, row.pushes) << "rate " << row.rate;
    }
}

TEST(SubscriptionTable, OneSubscriptionPerClientAndTopic)
{
    SubscriptionTable table;
    using R = SubscriptionTable::Result;
    EXPECT_EQ(table.subscribe(client(kHostA), PushTopic::Scene, 10, 0), R::Subscribed);
    // Subscribing again to the same client and topic changes the rate and does not add a row.
    EXPECT_EQ(table.subscribe(client(kHostA), PushTopic::Scene, 20, 0), R::Updated);
    EXPECT_EQ(table.subscribe(client(kHostA), PushTopic::Levels, 20, 0), R::Subscribed);
    // Another port on the same host is another client.
    EXPECT_EQ(table.subscribe(client(kHostA, 7000), PushTopic::Scene, 20, 0), R::Subscribed);
    // The three active rows are host A scene, host A levels, and host A port 7000 scene.
    EXPECT_EQ(table.activeCount(), 3u);

    // Zero, negative, NaN and infinite rates are all refused.
    for (const double rate : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()})
        EXPECT_EQ(table.subscribe(client(kHostB), PushTopic::Scene, rate, 0), R::BadRate) << rate;

    EXPECT_TRUE(table.unsubscribe(client(kHostA), PushTopic::Scene));
    EXPECT_FALSE(table.unsubscribe(client(kHostA), PushTopic::Scene));
    EXPECT_TRUE(table.any(PushTopic::Scene)) << "the other port's subscription stays";
    EXPECT_EQ(table.activeCount(), 2u);

    // The table is filled with status rows from host B on distinct ports until it reaches
    // kCapacity.
    for (uint16_t port = 1; table.activeCount() < SubscriptionTable::kCapacity; ++port)
        table.subscribe(client(kHostB, port), PushTopic::Status, 1, 0);
    // A full table refuses even a new topic for a new port.
    EXPECT_EQ(table.subscribe(client(kHostB, 9), PushTopic::Levels, 1, 0), R::Full);
    table.clear();
    EXPECT_EQ(table.activeCount(), 0u);
}

TEST(SubscriptionTable, SilentClientsExpireAndAnyDatagramKeepsThemAlive)
{
    SubscriptionTable table;
    table.subscribe(client(kHostA), PushTopic::Scene, 10, 0);
    table.subscribe(client(kHostB), PushTopic::Levels, 10, 0);
    // heard takes only an address, not a port. Host A is heard at 50 s, while host B was last
    // heard when it subscribed, at 0.
    table.heard(kHostA, 50 * kSecond);
    table.expire(60 * kSecond);
    EXPECT_EQ(table.activeCount(), 2u) << "exactly 60 s of silence is still allowed";
    // Host B has now been silent for just over 60 s and is dropped. Host A was heard 10 s ago and
    // stays.
    table.expire(60 * kSecond + 1);
    EXPECT_TRUE(table.any(PushTopic::Scene));
    EXPECT_FALSE(table.any(PushTopic::Levels));
    // 50 s + 60 s = 110 s, so host A goes just after 110 s.
    table.expire(110 * kSecond + 1);
    EXPECT_EQ(table.activeCount(), 0u);
}

TEST(PushMessage, BuildsWhatTheOscLibraryReadsAndNeverExceedsItsCapacity)
{
    PushMessage m;
    m.begin("/client");
    m.addString("scene");
    m.addInt(-7);
    m.addFloat(0.25f);
    m.addString("abc");
    // parseReply reads back the built bytes, and the address and the four arguments must all come
    // out as they went in.
    const auto parsed = parseReply(m.data(), m.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->address, "/client");
    ASSERT_EQ(parsed->args.size(), 4u);
    EXPECT_EQ(std::get<std::string>(parsed->args[0]), "scene");
    EXPECT_EQ(std::get<int32_t>(parsed->args[1]), -7);
    EXPECT_EQ(std::get<float>(parsed->args[2]), 0.25f);
    EXPECT_EQ(std::get<std::string>(parsed->args[3]), "abc");

    // Filled to the brim: every tag costs a byte besides its 4 of data.
    m.begin("client");
    // Floats are added until fits says that one more tag byte and 4 data bytes would not fit.
    while (m.fits(1, 4))
        m.addFloat(1.0f);
    EXPECT_FALSE(m.overflowed());
    EXPECT_LE(m.size(), PushMessage::kCapacity);
    // After filling, less than 8 bytes are left over, so the message is filled almost to its
    // capacity.
    EXPECT_GT(m.size(), PushMessage::kCapacity - 8);
    // An add that does not fit sets the overflow flag.
    m.addFloat(2.0f);
    EXPECT_TRUE(m.overflowed());
    const auto full = parseReply(m.data(), m.size());
    ASSERT_TRUE(full);
    // After the overflow the message still parses, and it holds as many arguments as argumentCount
    // reports.
    EXPECT_EQ(full->args.size(), m.argumentCount());
}

TEST(ChannelLevels, EachChannelOfAnInterleavedBlockIsMeasuredApart)
{
    // Left a constant half scale, right alternating a quarter scale.
    std::vector<int16_t> block;
    for (int f = 0; f < 512; ++f) {
        block.push_back(16384);
        block.push_back(static_cast<int16_t>(f % 2 ? 8192 : -8192));
    }
    ChannelLevel levels[2];
    // The 1024 interleaved samples over 2 channels give 512 frames for each channel.
    measureChannelLevels(block.data(), 1024, 2, levels);
    EXPECT_FLOAT_EQ(levels[0].peak, 0.5f);
    // For a constant half scale, both peak and RMS are 16384 / 32768 = 0.5.
    EXPECT_FLOAT_EQ(levels[0].rms, 0.5f);
    EXPECT_FLOAT_EQ(levels[1].peak, 0.25f);
    // A square wave of plus and minus 8192 has peak and RMS both equal to 8192 / 32768 = 0.25.
    EXPECT_FLOAT_EQ(levels[1].rms, 0.25f);
    // Index 7 is odd, so it falls in channel 1. blockPeak takes the peak across all samples, and
    // -32768 makes it 1.0.
    block[7] = -32768;
    EXPECT_FLOAT_EQ(blockPeak(block.data(), 1024), 1.0f);
}

TEST(SubscriptionPushes, LevelsOfAFullScaleSineAtHalfGain)
{
    TestServer t;
    const int32_t listener = t.createListener();
    const int32_t tone = t.createSound("tone", listener);
    t.command("object", tone, "amplitude", 0.5f);
    t.command("object", tone, "play");
    // 1000 pushes a second is more than the pass rate, so a push is due on every pass.
    t.command("server", "subscribe", "levels", 1000);
    t.pass(3);
    const auto pushes = levelPushes(t.client);
    ASSERT_GE(pushes.size(), 3u) << "one push per pass";
    const OscReply& last = pushes.back();
    // The default server has one channel, so the push holds "levels", the count 1, one peak and
    // one RMS.
    ASSERT_EQ(last.args.size(), 4u);
    EXPECT_EQ(std::get<int32_t>(last.args[1]), 1);
    EXPECT_NEAR(std::get<float>(last.args[2]), 0.5f, 0.002f);
    // A sine of peak 0.5 has an RMS of 0.5 / sqrt 2, which is about 0.354.
    EXPECT_NEAR(std::get<float>(last.args[3]), 0.5f / std::sqrt(2.0f), 0.003f);
}

TEST(SubscriptionPushes, SceneShowsEveryListenerAndSoundWithItsState)
{
    TestServerOptions options;
    options.spatialization = kModeStereo;
    options.speakers = kStereoSpeakers;
    TestServer t(options);
    const int32_t listener = t.createListener();
    const int32_t tone = t.createSound("tone", listener);
    const int32_t noise = t.createSound("whitenoise", listener);
    // The three sounds are one playing tone, one stopped noise and one amplitude sound. All of
    // them must appear, with or without playing.
    const int32_t meter = t.createSound("amplitude", listener);
    t.command("listener", listener, "position", 1.0f, 0.0f, 2.0f);
    t.command("object", tone, "position", 3.0f, 0.5f, -4.0f);
    t.command("object", tone, "amplitude", 0.8f);
    t.command("object", tone, "play");
    t.command("object", noise, "position", -2.0f, 0.0f, 0.0f);

    SceneCollector scene = oneScene(t);
    ASSERT_TRUE(scene.begun && scene.ended);
    EXPECT_EQ(scene.mode, kModeStereo);
    EXPECT_EQ(scene.speakers, 2);
    EXPECT_EQ(scene.endListeners, 1);
    EXPECT_EQ(scene.endSounds, 3);
    ASSERT_EQ(scene.listeners.count(listener), 1u);
    const SeenListener& l = scene.listeners[listener];
    EXPECT_EQ(std::vector<float>({l.x, l.y, l.z}), std::vector<float>({1.0f, 0.0f, 2.0f}));
    // Without an orientation command, the listener faces -z.
    EXPECT_EQ(l.facingZ, -1.0f);

    ASSERT_EQ(scene.sounds.size(), 3u);
    const SeenSound& s = scene.sounds[tone];
    EXPECT_EQ(s.kind, "tone");
    EXPECT_EQ(s.listener, listener);
    EXPECT_EQ(s.playing, 1);
    EXPECT_EQ(std::vector<float>({s.x, s.y, s.z}), std::vector<float>({3.0f, 0.5f, -4.0f}));
    EXPECT_FLOAT_EQ(s.gain, 0.8f) << "no attenuation: the amplitude";
    EXPECT_GT(s.level, 0.1f);
    EXPECT_EQ(scene.sounds[noise].kind, "whitenoise");
    // The noise never played, so its playing flag and its level are 0. Its position is still
    // reported.
    EXPECT_EQ(scene.sounds[noise].playing, 0);
    EXPECT_EQ(scene.sounds[noise].level, 0.0f);
    EXPECT_EQ(scene.sounds[noise].x, -2.0f);
    EXPECT_EQ(scene.sounds[meter].kind, "amplitude");
}

TEST(SubscriptionPushes, SceneShowsTheDirectionEachListenerWasTurnedTo)
{
    struct Row {
        float yaw, pitch, roll;
        Vec3 facing;
    };
    // Yaw 90 turns the facing from -z to -x, and pitch 90 turns it up. Roll alone leaves the
    // facing at -z.
    const Row rows[] = {
        {0, 0, 0, {0, 0, -1}},   {90, 0, 0, {-1, 0, 0}}, {-90, 0, 0, {1, 0, 0}},
        {180, 0, 0, {0, 0, 1}},  {0, 90, 0, {0, 1, 0}},  {0, 0, 90, {0, 0, -1}},
        {90, 45, 0, {-0.70710678f, 0.70710678f, 0}},
    };
    for (const Row& row : rows) {
        TestServer t;
        const int32_t listener = t.createListener();
        t.command("listener", listener, "orientation", row.yaw, row.pitch, row.roll);
        SceneCollector scene = oneScene(t);
        ASSERT_TRUE(scene.ended);
        const SeenListener& l = scene.listeners[listener];
        EXPECT_NEAR(l.facingX, row.facing.x, 1e-5) << row.yaw << " " << row.pitch;
        EXPECT_NEAR(l.facingY, row.facing.y, 1e-5) << row.yaw << " " << row.pitch;
        EXPECT_NEAR(l.facingZ, row.facing.z, 1e-5) << row.yaw << " " << row.pitch;
    }
}

TEST(SubscriptionPushes, BinauralSoundsShowTheLevelOfTheirLastBlock)
{
    TestServerOptions options;
    options.spatialization = kModeHrtf;
    TestServer t(options);
    const int32_t listener = t.createListener();
    const int32_t tone = t.createSound("tone", listener);
    // A distance of -1 spreads the tone fully, so the level reflects only the amplitude of 0.5.
    t.command("object", tone, "distance", -1.0f);
    t.command("object", tone, "amplitude", 0.5f);
    t.command("object", tone, "play");
    // Three passes are run before the scene is read.
    t.pass(3);
    SceneCollector scene = oneScene(t);
    ASSERT_TRUE(scene.ended);
    EXPECT_NEAR(scene.sounds[tone].level, 0.5f, 0.01f);
}

TEST(SubscriptionPushes, SubscriptionsEndOnUnsubscribeResetAndSilence)
{
    struct Row {
        const char* name;
        // 600 mono passes of 1024 frames at 22050 Hz are about 27.9 s, well inside the 60 s
        // window.
        bool keepAlive;  // ping every 30 s of pass clock
        bool stillPushed;
    };
    const Row rows[] = {
        {"unsubscribe", false, false},
        {"reset", false, false},
        {"silence", false, false},
        {"silence", true, true},
    };
    for (const Row& row : rows) {
        TestServer t;
        t.command("server", "subscribe", "levels", 5.0f);
        t.pass(10);
        ASSERT_FALSE(levelPushes(t.client).empty()) << row.name;
        if (std::string(row.name) == "unsubscribe")
            t.command("server", "unsubscribe", "LEVELS");
        else if (std::string(row.name) == "reset")
            t.command("server", "reset");
        // 61 s of mono passes of 1024 frames at 22050 Hz.
        const int passes = 61 * 22050 / 1024 + 1;
        // The loop runs 61 * 22050 / 1024 + 1 = 1314 passes, which is about 61.02 s of pass clock
        // and just past the 60 s of allowed silence.
        for (int i = 0; i < passes; ++i) {
            if (row.keepAlive && i % 600 == 0)
                t.send("server", "ping");
            t.pass();
            // Pushes are drained every 100 passes, so only what arrives after the loop is counted.
            if (i % 100 == 0)
                t.client.drain();
        }
        t.client.drain();
        // The 10 further passes give a live subscription at 5 pushes a second time to push again
        // before the check.
        t.pass(10);
        EXPECT_EQ(!levelPushes(t.client).empty(), row.stillPushed) << row.name;
    }
}

TEST(SubscriptionPushes, EachClientGetsItsOwnPushesAtItsReplyPort)
{
    TestServerOptions options;
    options.clientAddress = kHostA;
    TestServer t(options);
    // The second client is on host B and sends to the same server port.
    OscClient other(kHostB, t.client.serverPort());
    t.command("server", "subscribe", "levels", 1000);
    other.send("server", "subscribe", "levels", 1000);
    t.pass(4);
    EXPECT_GE(levelPushes(t.client).size(), 3u);
    EXPECT_GE(levelPushes(other).size(), 3u);
    other.send("server", "unsubscribe", "levels");
    t.pass(4);
    // Both clients are drained after the unsubscribe has taken effect, so that only the last 3
    // passes are counted.
    t.client.drain();
    other.drain();
    t.pass(3);
    // At 1000 a second the remaining client gets exactly one push for each of the 3 passes.
    EXPECT_EQ(levelPushes(t.client).size(), 3u);
    EXPECT_TRUE(levelPushes(other).empty());
}

TEST(SubscriptionPushes, SlashFormClientsGetSlashFormPushesAtTheirPort)
{
    TestServer t;
    // The slash form answers at the sending port; "ping" P moves that to P.
    t.command("/server", "ping", static_cast<int32_t>(t.client.replyPort()));
    // The reply to the ping is drained so that the next receive reads the push.
    t.client.drain();
    t.command("/server", "subscribe", "levels", 1000);
    t.pass(2);
    const auto reply = t.client.receive(0);
    ASSERT_TRUE(reply);
    // A client that uses the slash form gets pushes under the slash address.
    EXPECT_EQ(reply->address, "/client");
    EXPECT_EQ(std::get<std::string>(reply->args[0]), "levels");
    t.command("/server", "unsubscribe", "levels");
    t.client.drain();
    t.pass(2);
    // After the unsubscribe and the drain, two passes push nothing.
    EXPECT_FALSE(t.client.receive(0));
}

TEST(SubscriptionPushes, StatusPushesAreTheStatusReply)
{
    TestServer t;
    t.command("server", "subscribe", "status", 1000);
    t.pass();
    // The pushed status is read before the status command is sent, so the two messages come apart
    // in order.
    const auto pushed = t.client.receive(0);
    t.client.drain();
    t.command("server", "status");
    const auto answered = t.client.receive(0);
    ASSERT_TRUE(pushed && answered);
    EXPECT_EQ(pushed->address, "client");
    ASSERT_EQ(pushed->args.size(), answered->args.size());
    // "status", then the same names (odd places) and types in the same
    // order; the counts move on.
    for (size_t i = 0; i < pushed->args.size(); ++i) {
        // index() compares the variant alternative, which is the argument type, at every position.
        EXPECT_EQ(pushed->args[i].index(), answered->args[i].index()) << i;
        if (i % 2 == 1) {
            EXPECT_EQ(pushed->args[i], answered->args[i]) << i;
        }
    }
}

TEST(SubscriptionPushes, RefusedSubscriptionsSayWhy)
{
    struct Row {
        const char* topic;
        float rate;
        const char* line;
    };
    const Row rows[] = {
        {"weather", 10.0f, "WARNING: dorvuServer cannot subscribe to unknown topic 'weather'\n"},
        {"scene", 0.0f,
         "WARNING: dorvuServer cannot subscribe to 'scene' at 0 pushes a second: the rate must "
         "be above 0\n"},
        {"levels", -2.0f,
         "WARNING: dorvuServer cannot subscribe to 'levels' at -2 pushes a second: the rate "
         "must be above 0\n"},
    };
    for (const Row& row : rows) {
        TestServer t;
        // Only the console text written during the subscribe command is captured.
        const ConsoleText console =
            captureConsole([&] { t.command("server", "subscribe", row.topic, row.rate); });
        EXPECT_EQ(console.out, row.line);
        // A refused subscribe leaves the table empty.
        EXPECT_EQ(t.server().pushes().table.activeCount(), 0u);
    }
}

// A sender that takes `accepted` datagrams, then finds the buffer full.
class FillingSender final : public PushSender {
public:
    explicit FillingSender(int accepted) : accepted_(accepted) {}
    // send accepts the first accepted_ calls and refuses every later one, while attempts counts
    // them all, including the refused ones.
    bool send(const char*, size_t) override
    {
        ++attempts;
        return attempts <= accepted_;
    }
    int attempts = 0;

private:
    int accepted_;
};

TEST(ScenePush, AFullSocketBufferEndsThePushAtOnce)
{
    ServerSettings settings;
    dorvuDB db(1024, nullptr, nullptr, &settings);
    // 2000 tones make a scene far larger than two datagrams.
    for (int i = 0; i < 2000; ++i)
        db.addSound(std::make_unique<Tone>(&db, 0, &settings));
    ScenePush push;
    SceneCursor cursor;
    FillingSender sender(2);
    // The sender takes two datagrams and refuses the third, so the push returns false.
    EXPECT_FALSE(push.push(db, settings, cursor, false, sender));
    EXPECT_EQ(sender.attempts, 3) << "nothing is sent after the failed datagram";
    // The next push goes on from where the walk stood.
    FillingSender room(100);
    // The same cursor is passed in again, and with room for 100 datagrams the push finishes and
    // returns true.
    EXPECT_TRUE(push.push(db, settings, cursor, false, room));
    EXPECT_GT(cursor.soundsSent, 0);
}

TEST(SubscriptionPushes, APushThatCannotBeSentIsCountedAsDropped)
{
    ServerSettings settings;
    dorvuDB db(1024, nullptr, nullptr, &settings);
    DatagramSocket closed;
    ReplyTransport replies(5900);
    // The sends go out through a DatagramSocket that was never opened.
    replies.sendFrom(&closed);  // every send now fails at once
    SubscriptionPushes pushes(replies);
    pushes.table.subscribe(client(kHostA), PushTopic::Levels, 1000, 0);
    pushes.table.subscribe(client(kHostA), PushTopic::Scene, 1000, 0);
    // One subscription to each of the three topics from the same client makes three pushes due at
    // time 0.
    pushes.table.subscribe(client(kHostA), PushTopic::Status, 1000, 0);
    const std::vector<int16_t> block(1024);
    const StatusFields status;
    pushes.pushDue(0, db, settings, block.data(), 1024, &status);
    // Each of the three pushes fails to send and is counted once as dropped.
    EXPECT_EQ(pushes.pushesDropped(), 3u);
    EXPECT_EQ(pushes.pushesSent(), 0u);
}
