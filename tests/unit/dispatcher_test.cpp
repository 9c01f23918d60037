// The dispatcher over real loopback UDP: server commands, addresses and
// letter case, unknown commands and handles, the datagram size limit,
// empty datagrams, malformed datagrams, the reply path and messages per pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sounds/Amplitude.h"
#include "sounds/RecordFile.h"
#include "sounds/Tone.h"
#include "sounds/WhiteNoise.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/OscBytes.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;
using namespace std::string_literals;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kSecondHost = 0x7F000002;

void sendBytes(TestServer& t, const std::string& bytes)
{
    t.client.sendRaw(bytes.data(), bytes.size());
}

bool isPong(const std::optional<OscReply>& reply)
{
    return reply && reply->address == "client" && reply->args.size() == 1 &&
           std::get<std::string>(reply->args[0]) == "pong";
}

bool answersPing(TestServer& t)
{
    t.client.drain();
    t.command("server", "ping");
    return isPong(t.client.receive(0));
}

} // namespace

TEST(Dispatcher, PingIsAnsweredWithPongOnThePortAbove)
{
    TestServer t;
    EXPECT_EQ(t.client.replyPort(), t.server().port() + 1);
    const ConsoleText console = captureConsole([&] { t.command("server", "ping"); });
    // The client's socket is bound to the port above the server's only.
    EXPECT_TRUE(isPong(t.client.receive(0)));
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
}

// Command names ignore ASCII letter case; addresses are compared exactly.
TEST(Dispatcher, LetterCaseCountsInAddressesOnly)
{
    struct CaseRow {
        const char* address;
        const char* command;
        bool answered;
    };
    const CaseRow rows[] = {
        {"server", "ping", true},   {"server", "PING", true},  {"server", "PiNg", true},
        {"Server", "ping", false},  {"SERVER", "ping", false}, {"/Server", "ping", false},
        {"server/", "ping", false}, {"serve", "ping", false},  {"", "ping", false},
        {"//server", "ping", false},
    };
    TestServer t;
    for (const CaseRow& row : rows) {
        SCOPED_TRACE(std::string(row.address) + " " + row.command);
        const ConsoleText console = captureConsole([&] { t.command(row.address, row.command); });
        EXPECT_EQ(isPong(t.client.receive(0)), row.answered);
        // Other addresses are ignored; only the first from a sender says so.
        EXPECT_EQ(console.out.find("dorvuServer dropped"), std::string::npos);
        EXPECT_EQ(console.err, "");
    }
}

TEST(Dispatcher, GainPathResetAndKillAct)
{
    TestServer t;
    t.command("server", "gain", 0.5f);
    EXPECT_EQ(t.db().masterGain, 0.5f);
    t.command("server", "GAIN", -2.0f);
    EXPECT_EQ(t.db().masterGain, -2.0f) << "no limits: a negative gain inverts";
    t.command("server", "gain", 1.0f, "further", 3);
    EXPECT_EQ(t.db().masterGain, 1.0f) << "further arguments are ignored";

    t.command("server", "path", "sounds");
    t.command("server", "Path", "more");
    EXPECT_STREQ(t.db().searchPath(), "sounds:more");

    const int32_t listener = t.createListener();
    t.createSound("tone", listener);
    t.createSound("whitenoise", listener);
    t.command("server", "reset");
    EXPECT_EQ(t.db().topSound, -1);
    EXPECT_EQ(t.db().topListener, -1);
    EXPECT_EQ(t.createListener(), listener + 1) << "handles go on after a reset";

    EXPECT_TRUE(t.server().running());
    t.command("server", "kill");
    EXPECT_FALSE(t.server().running());
}

TEST(Dispatcher, CreatesEachKindWithItsRate)
{
    // Stereo: the input runs at twice the output rate.
    TestServerOptions options;
    options.spatialization = kModeStereo;
    TestServer t(options);
    ASSERT_EQ(t.server().audio().outputRate, 22050);
    ASSERT_EQ(t.server().audio().inputRate, 44100);
    const int32_t listener = t.createListener();
    ASSERT_EQ(listener, 1);

    struct KindRow {
        const char* command;
        bool named;
        bool (*isKind)(ASound*);
        int32_t rate;
    };
    const KindRow rows[] = {
        {"tone", false, [](ASound* s) { return dynamic_cast<Tone*>(s) != nullptr; }, 22050},
        {"TONE", false, [](ASound* s) { return dynamic_cast<Tone*>(s) != nullptr; }, 22050},
        {"whitenoise", false, [](ASound* s) { return dynamic_cast<WhiteNoise*>(s) != nullptr; },
         22050},
        {"amplitude", false, [](ASound* s) { return dynamic_cast<Amplitude*>(s) != nullptr; },
         22050},
        {"recordfile", true, [](ASound* s) { return dynamic_cast<RecordFile*>(s) != nullptr; },
         44100},
    };
    int32_t expectedHandle = 1;
    for (const KindRow& row : rows) {
        SCOPED_TRACE(row.command);
        const ConsoleText console = captureConsole([&] {
            if (row.named)
                t.command("server", row.command, "take.aiff", listener);
            else
                t.command("server", row.command, listener);
        });
        EXPECT_EQ(handleOf(t.client.receive(0)), expectedHandle);
        ASound* sound = t.db().findSound(expectedHandle);
        ASSERT_NE(sound, nullptr);
        EXPECT_TRUE(row.isKind(sound));
        EXPECT_EQ(sound->sampleRate(), row.rate);
        EXPECT_EQ(sound->listenerHandle(), listener);
        EXPECT_EQ(console.err, "");
        ++expectedHandle;
    }
}

// "sample" and "recordfile" take a file name exactly when their second
// argument is a string; the listener handle follows it.
TEST(Dispatcher, FileKindsTakeAnOptionalName)
{
    struct NameRow {
        const char* name;
        std::string bytes;
        bool created;
    };
    const std::string handleTwo = i32(2);
    const NameRow rows[] = {
        {"sample with a handle", message("server", ",si", str("sample") + handleTwo), true},
        {"sample with a name", message("server", ",ssi", str("sample") + str("a.wav") + handleTwo),
         true},
        {"recordfile with a handle", message("server", ",si", str("recordfile") + handleTwo), true},
        {"recordfile with a name",
         message("server", ",ssi", str("recordfile") + str("take.aiff") + handleTwo), true},
        {"a float where the handle goes", message("server", ",sf", str("sample") + i32(0x40200000)),
         false},
        {"a name without a handle", message("server", ",ss", str("sample") + str("a.wav")), false},
    };
    TestServer t;
    t.createListener();
    ASSERT_EQ(t.createListener(), 2);
    for (const NameRow& row : rows) {
        SCOPED_TRACE(row.name);
        const int32_t before = t.db().nextSoundHandle;
        const ConsoleText console = captureConsole([&] {
            sendBytes(t, row.bytes);
            t.pass();
        });
        if (row.created) {
            EXPECT_EQ(handleOf(t.client.receive(0)), before);
            EXPECT_EQ(console.out.find("dorvuServer dropped"), std::string::npos);
            if (ASound* sound = t.db().findSound(before)) {
                EXPECT_EQ(sound->listenerHandle(), 2);
            }
        } else {
            EXPECT_FALSE(t.client.receive(0));
            EXPECT_EQ(t.db().nextSoundHandle, before);
            EXPECT_NE(console.out.find("WARNING: dorvuServer dropped \"server\" \"sample\""),
                      std::string::npos);
        }
    }
}

// A sound for listener 0 is created; its creation reply goes to nobody.
TEST(Dispatcher, SoundOfNoListenerIsCreatedSilently)
{
    TestServer t;
    t.command("server", "ping");
    t.client.drain();
    t.command("server", "tone", 0);
    EXPECT_FALSE(t.client.receive(0));
    ASSERT_NE(t.db().findSound(1), nullptr);
    EXPECT_EQ(t.db().findSound(1)->listenerHandle(), 0);
}

TEST(Dispatcher, UnknownCommandsAndHandlesAreReported)
{
    struct UnknownRow {
        std::string bytes;
        std::string out;
        std::string err;
    };
    TestServer t;
    const int32_t listener = t.createListener();
    ASSERT_EQ(t.createSound("tone", listener), 1);
    ASSERT_EQ(t.createSound("tone", listener), 2);
    const UnknownRow rows[] = {
        {message("server", ",s", str("bogus")), "",
         "ERROR: dorvuServer received unkown message 'bogus'\n"},
        {message("server", ",s", str("pingpong")), "",
         "ERROR: dorvuServer received unkown message 'pingpong'\n"},
        {message("server", ",s", str("")), "", "ERROR: dorvuServer received unkown message ''\n"},
        {message("object", ",is", i32(99) + str("play")),
         "WARNING: failed to find sound with handle 99\n", ""},
        {message("object", ",is", i32(static_cast<uint32_t>(-5)) + str("kill")),
         "WARNING: failed to find sound with handle -5\n", ""},
        // Sounds and listeners are numbered apart: sound 2 is no listener.
        {message("listener", ",isfff", i32(2) + str("position") + i32(0) + i32(0) + i32(0)),
         "WARNING: failed to find listener with handle 2\n", ""},
    };
    for (const UnknownRow& row : rows) {
        SCOPED_TRACE(row.out + row.err);
        const ConsoleText console = captureConsole([&] {
            sendBytes(t, row.bytes);
            t.pass();
        });
        EXPECT_EQ(console.out, row.out);
        EXPECT_EQ(console.err, row.err);
    }
    EXPECT_EQ(t.db().topSound, 1) << "nothing changed";
    EXPECT_EQ(t.db().masterGain, 1.0f);
}

// The receive buffer holds 4098 bytes: a datagram of that size is taken in
// whole (and, its size not being a multiple of 4, refused with a line); one
// byte more and it is dropped without a line.
TEST(Dispatcher, DatagramsBeyond4098BytesAreDropped)
{
    // "server" "gain" 0.5, padded to `total` bytes by a further argument.
    const auto gainMessage = [](size_t total) {
        const std::string head = str("gain") + i32(0x3F000000);
        const size_t used = str("server").size() + str(",sfs").size() + head.size();
        return message("server", ",sfs", head + str(std::string(total - used - 4, 'p')));
    };
    struct SizeRow {
        std::string bytes;
        bool applied;
        std::string out;
    };
    const std::string largestMessage = gainMessage(4096);
    ASSERT_EQ(largestMessage.size(), 4096u);
    const SizeRow rows[] = {
        {largestMessage, true, ""},
        {largestMessage + "\0\0"s, false,
         "WARNING: dorvuServer dropped a datagram of 4098 bytes from 127.0.0.1: its size is not a "
         "multiple of 4\n"},
        {largestMessage + "\0\0\0"s, false, ""},
        {gainMessage(4100), false, ""},
        {gainMessage(60000), false, ""},
    };
    for (const SizeRow& row : rows) {
        SCOPED_TRACE(row.bytes.size());
        TestServer t;
        const ConsoleText console = captureConsole([&] {
            sendBytes(t, row.bytes);
            t.pass();
        });
        EXPECT_EQ(t.db().masterGain, row.applied ? 0.5f : 1.0f);
        EXPECT_EQ(console.out, row.out);
        EXPECT_EQ(console.err, "");
        EXPECT_TRUE(answersPing(t));
    }
}

TEST(Dispatcher, EmptyDatagramsAreIgnored)
{
    TestServer t;
    const ConsoleText console = captureConsole([&] {
        sendBytes(t, std::string());
        t.pass();
    });
    EXPECT_TRUE(t.server().running());
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
    EXPECT_TRUE(answersPing(t));
}

// Each malformed datagram gives exactly one warning line and changes
// nothing; the server answers the next "ping".
TEST(Dispatcher, MalformedDatagramsAreDroppedWithOneLine)
{
    struct MalformedRow {
        const char* name;
        std::string bytes;
        std::string line;  // the whole line, or its start when `prefixOnly`
        bool prefixOnly = false;
    };
    const std::string from = " from 127.0.0.1: ";
    const auto datagram = [&](size_t size, const char* problem) {
        return "WARNING: dorvuServer dropped a datagram of " + std::to_string(size) + " bytes" +
               from + problem + "\n";
    };
    const auto dropped = [&](const char* words, const char* got, const char* expected) {
        return "WARNING: dorvuServer dropped " + std::string(words) + from + "got \"" + got +
               "\", expected \"" + expected + "\"\n";
    };
    const std::string ping = message("server", ",s", str("ping"));
    const std::string blobPastTheEnd = message("server", ",b", i32(0x7FFFFFF0));
    // The address ends at byte 6 but byte 7 is not zero: the OSC library,
    // which looks at every fourth byte, would read the type tags from byte
    // 12 and find a blob there.
    const std::string hiddenBlob = "server\0X"s + ",s\0\0"s + ",b\0\0"s + i32(0x7FFFFFF0);
    const MalformedRow rows[] = {
        {"size not a multiple of 4", ping + "x", datagram(21, "its size is not a multiple of 4")},
        {"unterminated address", "serverxx", datagram(8, "its address is not terminated")},
        {"address padded with other bytes", hiddenBlob,
         datagram(20, "its address is not padded with zeros")},
        {"address only", str("server"), datagram(8, "it has no type tags")},
        {"no type tags before the arguments", str("server") + str("ping"),
         datagram(16, "it has no type tags")},
        {"unterminated type tags", str("server") + ",sss",
         datagram(12, "its type tags are not terminated")},
        {"type tags padded with other bytes", str("server") + ",s\0x"s + str("ping"),
         datagram(20, "its type tags are not padded with zeros")},
        {"blob larger than the datagram", blobPastTheEnd,
         datagram(16, "it has an argument of type 'b' (only i, f and s are read)")},
        {"blob without its size word", message("server", ",b", ""),
         datagram(12, "it has an argument of type 'b' (only i, f and s are read)")},
        {"array", message("server", ",[s]", str("ping")),
         datagram(24, "it has an argument of type '[' (only i, f and s are read)")},
        {"unbalanced array", message("server", ",s]", str("ping")),
         datagram(20, "it has an argument of type ']' (only i, f and s are read)")},
        {"true after the command", message("server", ",sT", str("ping")),
         datagram(20, "it has an argument of type 'T' (only i, f and s are read)")},
        {"a 64-bit integer", message("server", ",sh", str("gain") + i32(0) + i32(1)),
         datagram(28, "it has an argument of type 'h' (only i, f and s are read)")},
        {"a control byte as tag", message("server", ",\x01", ""),
         datagram(12, "it has an argument of type 0x01 (only i, f and s are read)")},
        {"unterminated string argument", message("server", ",s", "pingpong"),
         "WARNING: dorvuServer dropped a datagram of 20 bytes" + from, true},
        {"int32 argument past the end", message("object", ",i", ""),
         "WARNING: dorvuServer dropped a datagram of 12 bytes" + from, true},
        {"no command", message("server", ",", ""), dropped("\"server\"", ",", ",s")},
        {"gain without its value", message("server", ",s", str("gain")),
         dropped("\"server\" \"gain\"", ",s", ",sf")},
        {"gain of the wrong type", message("server", ",ss", str("gain") + str("loud")),
         dropped("\"server\" \"gain\" \"loud\"", ",ss", ",sf")},
        {"a number as command", message("server", ",i", i32(5)), dropped("\"server\" 5", ",i", ",s")},
        {"tone for a float handle", message("server", ",sf", str("tone") + i32(0x3FC00000)),
         dropped("\"server\" \"tone\" 1.5", ",sf", ",si")},
        {"object without a handle", message("object", ",s", str("play")),
         dropped("\"object\" \"play\"", ",s", ",i")},
        {"listener without a handle", message("listener", ",", ""), dropped("\"listener\"", ",", ",i")},
        {"listener position with one coordinate",
         message("listener", ",isf", i32(1) + str("position") + i32(0x3F800000)),
         dropped("\"listener\" 1 \"position\"", ",isf", ",isfff")},
        {"sound command that is a number", message("object", ",ii", i32(1) + i32(7)),
         dropped("\"object\" 1 7", ",ii", ",is")},
    };
    TestServer t;
    ASSERT_EQ(t.createListener(), 1);
    ASSERT_EQ(t.createSound("tone", 1), 1);
    for (const MalformedRow& row : rows) {
        SCOPED_TRACE(row.name);
        const ConsoleText console = captureConsole([&] {
            sendBytes(t, row.bytes);
            t.pass();
        });
        EXPECT_EQ(console.err, "");
        const std::string& out = console.out;
        if (row.prefixOnly) {
            EXPECT_EQ(out.substr(0, row.line.size()), row.line);
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        } else {
            EXPECT_EQ(out, row.line);
        }
        EXPECT_EQ(t.db().masterGain, 1.0f);
        EXPECT_EQ(t.db().topSound, 0);
        EXPECT_EQ(t.db().topListener, 0);
        EXPECT_EQ(t.db().listeners[0]->position.x, 0.0f);
        EXPECT_EQ(t.db().sounds[0]->position().x, 0.0f);
        EXPECT_TRUE(t.server().running());
        EXPECT_TRUE(answersPing(t));
    }
}

// A reply that cannot be sent (here to the broadcast address, which needs a
// socket option the server does not set) is ignored; the server carries on
// and answers the next "ping".
TEST(Dispatcher, RepliesThatCannotBeSentAreIgnored)
{
    TestServer t;
    const std::string ping = message("server", ",s", str("ping"));
    const ConsoleText console = captureConsole([&] {
        t.server().handleDatagram(ping.data(), ping.size(), Endpoint{0xFFFFFFFF, 9});
    });
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
    EXPECT_TRUE(answersPing(t));
}

// Before any "ping", creation replies go to the sender's address at the
// reply port.
TEST(Dispatcher, RepliesBeforeTheFirstPingGoToTheSender)
{
    TestServer t;
    const int32_t listener = t.createListener();
    EXPECT_EQ(listener, 1);
    EXPECT_EQ(t.createSound("tone", listener), 1);
    EXPECT_EQ(t.db().findListener(1)->client.address, kLoopback);
}

// Two bare-word clients on two loopback addresses: each "ping" is answered
// to the pinging client only; replies about a listener's sounds go to the
// client that created the listener.
TEST(Dispatcher, EachPingIsAnsweredToThePinger)
{
    OscClient first(kLoopback, 0);
    OscClient second(kSecondHost, first.serverPort());
    ServerSettings settings;
    settings.udpport = first.serverPort();
    settings.realtime = 0;
    applyLayout(settings);
    dorvuServer server(settings, std::make_unique<AudioStreams>(audioLayoutOf(settings),
                                                                std::make_unique<MissingInput>(),
                                                                std::make_unique<NullOutput>(),
                                                                false));
    const auto command = [&](OscClient& client, auto... args) {
        client.send("server", args...);
        server.runPass();
    };

    command(first, "ping");
    EXPECT_TRUE(isPong(first.receive(0)));
    EXPECT_FALSE(second.receive(0));

    command(second, "ping");
    EXPECT_TRUE(isPong(second.receive(0)));
    EXPECT_FALSE(first.receive(0));

    command(first, "listener");
    EXPECT_EQ(handleOf(first.receive(0)), 1);
    EXPECT_FALSE(second.receive(0));
    EXPECT_EQ(server.db().findListener(1)->client.address, kLoopback);

    command(second, "listener");
    EXPECT_EQ(handleOf(second.receive(0)), 2);
    EXPECT_EQ(server.db().findListener(2)->client.address, kSecondHost);

    // Whoever asks for the sound, its handle goes to its listener's client.
    command(second, "tone", 1);
    EXPECT_EQ(handleOf(first.receive(0)), 1);
    EXPECT_FALSE(second.receive(0));
}

// One datagram per pass by default; "messagesperpass" N takes up to N, and
// 0 takes all that wait. A kernel receive queue of the default size holds
// only about half of a burst of 500 datagrams: none of them is lost here.
TEST(Dispatcher, MessagesPerPassBoundsTheDatagramsOfAPass)
{
    constexpr int kBurst = 500;
    const auto gainOf = [](int i) { return static_cast<float>(i + 1) / 1000.0f; };
    struct RateRow {
        int32_t messagesperpass;
        int passes;
        int applied;  // messages applied after `passes` passes
    };
    const RateRow rows[] = {
        {1, 3, 3},
        {1, kBurst - 1, kBurst - 1},
        {1, kBurst, kBurst},
        {5, 3, 15},
        {5, kBurst / 5, kBurst},
    };
    for (const RateRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.messagesperpass) + " per pass, " +
                     std::to_string(row.passes) + " passes");
        TestServerOptions options;
        options.messagesperpass = row.messagesperpass;
        // A long pass (about 1 s at 1000 Hz) makes its quarter-pass intake
        // bound generous, so only the count limits these rows, even on a
        // loaded machine.
        options.srate = 1000;
        TestServer t(options);
        for (int i = 0; i < kBurst; ++i)
            t.send("server", "gain", gainOf(i));
        t.pass(row.passes);
        EXPECT_EQ(t.db().masterGain, gainOf(row.applied - 1));
        EXPECT_EQ(t.server().status().received, row.applied);
    }

    // Every datagram that waits: the whole burst within a few passes, each
    // pass bounded in time rather than in count. Datagrams come from the
    // socket in batches; where the quarter-pass bound ends a pass inside a
    // batch (as the very short passes of a high rate make sure of), the rest
    // are taken in the next: each datagram once, none lost.
    for (int32_t srate : {22050, 2000000}) {
        SCOPED_TRACE(srate);
        TestServerOptions options;
        options.messagesperpass = 0;
        options.srate = srate;
        TestServer t(options);
        for (int i = 0; i < kBurst; ++i)
            t.send("server", "gain", gainOf(i));
        int passes = 0;
        while (t.db().masterGain != gainOf(kBurst - 1) && passes < 50) {
            t.pass();
            ++passes;
        }
        EXPECT_EQ(t.db().masterGain, gainOf(kBurst - 1));
        EXPECT_LT(passes, 50);
        EXPECT_EQ(t.server().status().received, kBurst);
        EXPECT_EQ(t.server().status().kernelDrops, 0);
        std::printf("messagesperpass 0 took in %d messages in %d passes at %d Hz\n", kBurst,
                    passes, srate);
    }
}

// A head tracker sends positions at 60 Hz, about 2.8 per mono pass, and
// pings now and then. At the default intake every ping is answered in the
// pass it arrives in; one message per pass fell behind without bound.
TEST(Dispatcher, DefaultIntakeKeepsUpWithA60HzStream)
{
    TestServerOptions options;
    options.messagesperpass = ServerSettings{}.messagesperpass;
    TestServer t(options);
    const int32_t listener = t.createListener();
    const double passSeconds = 1024.0 / 22050.0;
    int sent = 0;
    int unanswered = 0;
    for (int pass = 1; pass <= 130; ++pass) {
        for (; sent < static_cast<int>(pass * passSeconds * 60.0); ++sent)
            t.send("listener", listener, "position", static_cast<float>(sent), 0.0f, 0.0f);
        const bool pinged = pass % 13 == 0;
        if (pinged)
            t.send("server", "ping");
        t.pass();
        if (pinged && !t.client.receive(50))
            ++unanswered;
    }
    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(t.db().findListener(listener)->position.x, static_cast<float>(sent - 1));
}

// "kill" ends the taking in of messages: what comes after it waits.
TEST(Dispatcher, NoMessageIsTakenAfterKill)
{
    TestServerOptions options;
    options.messagesperpass = 0;
    TestServer t(options);
    t.send("server", "kill");
    t.send("server", "gain", 0.5f);
    t.pass();
    EXPECT_FALSE(t.server().running());
    EXPECT_EQ(t.db().masterGain, 1.0f);
}
