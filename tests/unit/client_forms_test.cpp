// Clients of both address forms over real loopback UDP: where each reply
// goes, in which form, from which port; "ping" with a port; two clients on
// one host; the once-per-sender hint for unknown addresses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "server/AddressForm.h"
#include "server/UnknownAddressHint.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;
using namespace std::string_literals;

namespace {

constexpr uint32_t kSecondHost = 0x7F000002;

// Gives argument i when it exists and holds a string, else an empty string, so a missing or
// wrongly typed argument fails the comparison instead of throwing as std::get would.
std::string word(const OscReply& reply, size_t i)
{
    const auto* text = i < reply.args.size() ? std::get_if<std::string>(&reply.args[i]) : nullptr;
    return text != nullptr ? *text : "";
}

// Same lookup for int32_t arguments; -1 stands for absent or not an integer, a value no handle or
// number checked in these tests takes.
int32_t integer(const OscReply& reply, size_t i)
{
    const auto* value = i < reply.args.size() ? std::get_if<int32_t>(&reply.args[i]) : nullptr;
    return value != nullptr ? *value : -1;
}

} // namespace

TEST(AddressForm, ParsesBareAndSlashAddresses)
{
    struct Row {
        const char* address;
        Target target;
        bool slash;
    };
    // Only the three exact lowercase names are recognised, bare or with one leading slash; letter
    // case, a doubled or trailing slash, a lone slash, the empty string and other words all give
    // kNone.
    const Row rows[] = {
        {"server", Target::kServer, false},   {"/server", Target::kServer, true},
        {"listener", Target::kListener, false}, {"/listener", Target::kListener, true},
        {"object", Target::kObject, false},   {"/object", Target::kObject, true},
        {"/Server", Target::kNone, true},     {"//server", Target::kNone, true},
        {"/server/", Target::kNone, true},    {"server/", Target::kNone, false},
        {"/", Target::kNone, true},           {"", Target::kNone, false},
        {"client", Target::kNone, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        const ParsedAddress parsed = parseAddress(row.address);
        EXPECT_EQ(parsed.target, row.target);
        // slashForm is compared only for recognised addresses, so the slash column of kNone rows
        // is never checked.
        if (row.target != Target::kNone) {
            EXPECT_EQ(parsed.slashForm, row.slash);
        }
    }
}

TEST(AddressForm, SlashFormInsertsTheSlashAndPadsAfresh)
{
    struct Row {
        std::string in;
        std::string out;  // empty: refused
        // 64 bytes is room enough for every rewritten message here; only the row that sets 8 is
        // meant to be too small.
        size_t capacity = 64;
    };
    // Type tag ",s" and the string "pong", each ended by zeros up to a multiple of four bytes, as
    // OSC strings are.
    const std::string pong = ",s\0\0pong\0\0\0\0"s;
    // "client" with its zeros fills 8 bytes and "/client" plus one zero also fills 8, so the rest
    // follows unchanged; "abc" fills 4, but "/abc" with its terminator needs 5 and so pads to 8. A
    // message already in slash form is returned as it is; 8 bytes of capacity cannot hold the
    // result, and an address with no terminating zero is refused.
    const Row rows[] = {
        {"client\0\0"s + pong, "/client\0"s + pong},
        {"object\0\0,is\0\0\0\0\x07stop\0\0\0\0"s, "/object\0,is\0\0\0\0\x07stop\0\0\0\0"s},
        // A three-letter address grows by a whole group of four bytes.
        {"abc\0"s + pong, "/abc\0\0\0\0"s + pong},
        {"/client\0"s + pong, "/client\0"s + pong},
        {"client\0\0"s + pong, "", 8},
        {"unterminated", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        char out[64];
        // The row's capacity, not the real 64-byte buffer size, is passed, so the refusal row sees
        // only 8 bytes.
        const size_t size = toSlashForm(row.in.data(), row.in.size(), out, row.capacity);
        // A refused input returns size 0, which builds the empty string the row expects.
        EXPECT_EQ(std::string(out, size), row.out);
    }
}

TEST(UnknownAddressHint, TellsEachSenderOnceWithinAFixedMemory)
{
    UnknownAddressHint hint;
    // Fills the memory with kSenders distinct addresses, each reported as new the first time.
    for (uint32_t a = 0; a < UnknownAddressHint::kSenders; ++a)
        EXPECT_TRUE(hint.firstFrom(0x0A000000 + a));
    EXPECT_FALSE(hint.firstFrom(0x0A000000)) << "told already";
    // Once the memory is full, an address never seen before also gets false.
    EXPECT_FALSE(hint.firstFrom(0x0B000000)) << "the memory is full: nobody else is told";
}

// One row per client form: a "ping" (with or without a port), a listener,
// a meter and its reading. Every reply comes in the row's form, at exactly
// one of three places, from the server's own port.
TEST(ClientForms, RepliesComeInTheClientsFormWhereItAsks)
{
    // kSourcePort is the port `peer` sends from, kPingPort the port of `pingPort` given as the
    // "ping" argument, and kReplyPort the port where t.client receives.
    enum class Place { kReplyPort, kSourcePort, kPingPort };
    struct Row {
        const char* name;
        const char* server;  // "server" or "/server"
        const char* object;
        bool pingWithPort;
        const char* replyAddress;
        const char* objectReplyAddress;
        Place place;
    };
    // Without a port, bare-word clients are answered at t.client and slash-form clients at their
    // source port; a "ping" with a port sends replies there in either form. Reply addresses follow
    // the client's form: "client" or "/client", and "object" or "/object" for object replies.
    const Row rows[] = {
        {"bare words", "server", "object", false, "client", "object", Place::kReplyPort},
        {"slash form", "/server", "/object", false, "/client", "/object", Place::kSourcePort},
        {"bare words, ping with a port", "server", "object", true, "client", "object",
         Place::kPingPort},
        {"slash form, ping with a port", "/server", "/object", true, "/client", "/object",
         Place::kPingPort},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestServer t;
        const uint16_t serverPort = t.server().port();
        // `peer` sends every message of the row; `pingPort` never sends and only receives when its
        // port was named in "ping".
        OscPeer peer(serverPort);
        OscPeer pingPort(serverPort);
        // Takes the one reply the step should give, from where the row says,
        // and checks that nothing came anywhere else.
        const auto expectReply = [&]() -> OscReply {
            std::optional<OscReply> reply;
            Endpoint from;
            // Waits 200 only where the row expects the reply and 0 elsewhere, so a stray reply at
            // another place is still noticed without slowing each step.
            const auto waitAt = [&](Place place) { return row.place == place ? 200 : 0; };
            const auto atPeer = peer.receive(waitAt(Place::kSourcePort));
            const auto atPing = pingPort.receive(waitAt(Place::kPingPort));
            const auto atReplyPort = t.client.receive(waitAt(Place::kReplyPort));
            // Exactly one of the three places must have received something for all three checks to
            // hold.
            EXPECT_EQ(atPeer.has_value(), row.place == Place::kSourcePort);
            EXPECT_EQ(atPing.has_value(), row.place == Place::kPingPort);
            EXPECT_EQ(atReplyPort.has_value(), row.place == Place::kReplyPort);
            if (atPeer) {
                reply = atPeer->reply;
                from = atPeer->from;
            } else if (atPing) {
                reply = atPing->reply;
                from = atPing->from;
            } else if (atReplyPort) {
                reply = atReplyPort;
                // t.client's receive yields only the reply, so its sender is read afterwards
                // through lastSource.
                from = t.client.lastSource();
            }
            EXPECT_TRUE(reply.has_value());
            // When nothing arrived, `from` stays default-constructed, so this check fails as well.
            EXPECT_EQ(from.port, serverPort) << "replies leave from the server's port";
            // An empty reply on failure lets the later field checks fail instead of the test
            // crashing.
            return reply.value_or(OscReply{});
        };

        if (row.pingWithPort)
            peer.send(row.server, "ping", static_cast<int32_t>(pingPort.port()));
        else
            peer.send(row.server, "ping");
        t.pass();
        const OscReply pong = expectReply();
        EXPECT_EQ(pong.address, row.replyAddress);
        EXPECT_EQ(word(pong, 0), "pong");

        peer.send(row.server, "listener");
        t.pass();
        const OscReply listener = expectReply();
        EXPECT_EQ(listener.address, row.replyAddress);
        EXPECT_EQ(word(listener, 0), "handle");
        // ASSERT stops the row here, since the meter and reading steps rely on the first listener
        // of a fresh server getting handle 1.
        ASSERT_EQ(integer(listener, 1), 1);

        // The second integer of the reply, 1, is the object number the reading step addresses
        // next.
        peer.send(row.server, "amplitude", 1);
        t.pass();
        const OscReply meter = expectReply();
        EXPECT_EQ(meter.address, row.replyAddress);
        ASSERT_EQ(integer(meter, 1), 1);

        // Object messages carry the object number before the command word; the reading echoes that
        // number first and the word "amplitude" second.
        peer.send(row.object, 1, "getamplitude");
        t.pass();
        const OscReply reading = expectReply();
        EXPECT_EQ(reading.address, row.objectReplyAddress);
        EXPECT_EQ(integer(reading, 0), 1);
        EXPECT_EQ(word(reading, 1), "amplitude");
    }
}

// Two slash-form clients on one host, each on a port of its own: each hears
// only its own replies, and a sound's replies go to its listener's client
// whoever asks.
TEST(ClientForms, TwoClientsOnOneHostHearOnlyTheirOwnReplies)
{
    TestServer t;
    OscPeer a(t.server().port());
    OscPeer b(t.server().port());
    // Receives at `hears` with the default wait, then polls the other peer and t.client with 0, so
    // a copy of the reply anywhere else fails.
    const auto only = [&](OscPeer& hears, OscPeer& silent) {
        const auto reply = hears.receive();
        EXPECT_FALSE(silent.receive(0));
        EXPECT_FALSE(t.client.receive(0));
        return reply ? reply->reply : OscReply{};
    };

    // Slash-form clients are answered at their own source port, so each pong must reach only its
    // sender.
    a.send("/server", "ping");
    t.pass();
    EXPECT_EQ(word(only(a, b), 0), "pong");
    b.send("/server", "ping");
    t.pass();
    EXPECT_EQ(word(only(b, a), 0), "pong");

    a.send("/server", "listener");
    t.pass();
    EXPECT_EQ(integer(only(a, b), 1), 1);
    b.send("/server", "listener");
    t.pass();
    // Handles count up across clients: A's listener gets 1 and B's, made next, gets 2.
    EXPECT_EQ(integer(only(b, a), 1), 2);

    a.send("/server", "amplitude", 1);
    t.pass();
    EXPECT_EQ(integer(only(a, b), 1), 1);
    // Each client asks with its own listener's handle; the second integer of the replies comes
    // back as 1 and then 2.
    b.send("/server", "amplitude", 2);
    t.pass();
    EXPECT_EQ(integer(only(b, a), 1), 2);

    // B asks about A's meter: the reading goes to A.
    b.send("/object", 1, "getamplitude");
    t.pass();
    // only(a, b) also checks that B, which asked, gets nothing.
    const OscReply reading = only(a, b);
    EXPECT_EQ(reading.address, "/object");
    EXPECT_EQ(integer(reading, 0), 1);
}

// The latest "ping" of a client moves the replies of everything it made.
TEST(ClientForms, LatestPingRebindsRepliesWithItsPort)
{
    TestServer t;
    OscPeer client(t.server().port());
    OscPeer elsewhere(t.server().port());
    // A listener and a meter are made before any "ping"; both replies reach the client's own port
    // and are drained, so later receives see only new replies.
    client.send("/server", "listener");
    client.send("/server", "amplitude", 1);
    t.pass(2);
    ASSERT_TRUE(client.receive());
    ASSERT_TRUE(client.receive());

    // A "ping" (with a port, then without), then a reading: both replies
    // at `hears`, none at `silent`.
    const auto pingThenRead = [&](int32_t port, OscPeer& hears, OscPeer& silent) {
        // A port of 0 here means a "ping" with no argument, since 0 itself is refused as a port.
        if (port != 0)
            client.send("/server", "ping", port);
        else
            client.send("/server", "ping");
        // Object 1 was made before either ping, so the reading shows that things made earlier
        // follow the newest binding too.
        client.send("/object", 1, "getamplitude");
        t.pass(2);
        const auto pong = hears.receive();
        const auto reading = hears.receive();
        ASSERT_TRUE(pong && reading);
        EXPECT_EQ(word(pong->reply, 0), "pong");
        EXPECT_EQ(word(reading->reply, 1), "amplitude");
        EXPECT_FALSE(silent.receive(0));
    };
    // First the replies move to `elsewhere`; a later bare "ping" brings them back to the client's
    // source port, so the latest ping decides.
    pingThenRead(elsewhere.port(), elsewhere, client);
    pingThenRead(0, client, elsewhere);
}

TEST(ClientForms, PingPortOutOfRangeIsRefused)
{
    TestServer t;
    // Values just outside 1 to 65535 on both sides, plus 0.
    for (const int32_t port : {0, -1, 65536}) {
        SCOPED_TRACE(port);
        // t.command sends from t.client's host, which the expected warning names as 127.0.0.1.
        const ConsoleText console = captureConsole([&] { t.command("server", "ping", port); });
        EXPECT_EQ(console.out, "WARNING: dorvuServer dropped \"server\" \"ping\" " +
                                   std::to_string(port) +
                                   " from 127.0.0.1: not a port (1 to 65535)\n");
        // A refused "ping" gets no pong at all.
        EXPECT_FALSE(t.client.receive(0));
    }
    // After the refusals, a "ping" without a port is still answered at t.client.
    t.command("server", "ping");
    EXPECT_TRUE(t.client.receive());
}

// A flood of datagrams to addresses the server does not know gives one line
// per sender address, naming the addresses it does know.
TEST(ClientForms, UnknownAddressGivesOneHintPerSender)
{
    // Two %s slots, filled in order: the address first, then the sender.
    const std::string hint = "WARNING: dorvuServer ignores messages to \"%s\" from %s: the "
                             "addresses it understands are \"server\", \"listener\" and "
                             "\"object\", or \"/server\", \"/listener\" and \"/object\" (this is "
                             "said once per sender)\n";
    const auto line = [&](const std::string& address, const char* sender) {
        std::string out = hint;
        // The second find starts from the beginning again, which works because the first slot is
        // already replaced and no address used here contains "%s".
        out.replace(out.find("%s"), 2, address);
        out.replace(out.find("%s"), 2, sender);
        return out;
    };
    TestServerOptions options;
    options.messagesperpass = 0;
    TestServer t(options);
    OscPeer first(t.server().port());
    OscPeer sameHost(t.server().port());
    // The third argument makes this peer send from kSecondHost instead of the first loopback host.
    OscPeer secondHost(t.server().port(), 0, kSecondHost);
    const ConsoleText console = captureConsole([&] {
        first.send("/Server", "ping");
        t.pass();
        // 300 more unknown messages from the same peer and "/server/" from another port on the
        // same host print nothing: the hint is per sender address, not per port or per address
        // sent to.
        for (int i = 0; i < 300; ++i)
            first.send("/dorvu/server", "ping");
        sameHost.send("/server/", "ping");
        t.pass(3);
        // The control byte is written as the four characters \x01 in the hint, not as a raw byte.
        secondHost.send("/srv\x01", "ping");
        // A known address right after an unknown one from the same sender is still answered.
        secondHost.send("/server", "ping");
        t.pass(2);
    });
    EXPECT_EQ(console.out, line("/Server", "127.0.0.1") + line("/srv\\x01", "127.0.0.2"));
    EXPECT_EQ(console.err, "");
    EXPECT_EQ(word(secondHost.receive()->reply, 0), "pong") << "known addresses still work";
}
