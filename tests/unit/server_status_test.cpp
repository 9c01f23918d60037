// "server" "status": the pass timing window, the kernel's drop count, and
// every field of the reply checked against a known table over loopback UDP.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "server/ServerStatus.h"
#include "spatial/KernelPath.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

constexpr int64_t kMs = 1000000;

// The name-value pairs of a status reply.
std::map<std::string, OscValue> statusFields(const OscReply& reply)
{
    std::map<std::string, OscValue> fields;
    for (size_t i = 1; i + 1 < reply.args.size(); i += 2)
        fields[std::get<std::string>(reply.args[i])] = reply.args[i + 1];
    return fields;
}

} // namespace

TEST(PassTiming, ReportsTheLastWholeSecond)
{
    PassTiming timing;
    EXPECT_EQ(timing.meanMicros(), 0.0f);
    // Before a window has ended: the window so far.
    timing.passDone(0, 2 * kMs);
    timing.passDone(500 * kMs, 504 * kMs);
    EXPECT_FLOAT_EQ(timing.meanMicros(), 3000.0f);
    EXPECT_FLOAT_EQ(timing.longestMicros(), 4000.0f);
    // A pass a second after the window began starts the next one; the
    // figures are those of the window that ended.
    timing.passDone(1000 * kMs, 1010 * kMs);
    EXPECT_FLOAT_EQ(timing.meanMicros(), 3000.0f);
    EXPECT_FLOAT_EQ(timing.longestMicros(), 4000.0f);
    timing.passDone(2000 * kMs, 2001 * kMs);
    EXPECT_FLOAT_EQ(timing.meanMicros(), 10000.0f);
    EXPECT_FLOAT_EQ(timing.longestMicros(), 10000.0f);
}

TEST(ServerStatus, CountsDoNotWrapIntoNegativeInts)
{
    EXPECT_EQ(countArgument(7), 7);
    EXPECT_EQ(countArgument(0x7FFFFFFFull), 0x7FFFFFFF);
    EXPECT_EQ(countArgument(0x100000005ull), 0x7FFFFFFF);
}

// A receive queue too small for a burst: the kernel's count of what it
// dropped comes with the next datagram queued after the drops (as the
// "status" request itself is), and accounts for every datagram that was
// sent and never read, whether read one at a time or in batches.
TEST(ServerStatus, KernelDropsAreCountedFromTheSocket)
{
    for (bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batches" : "one at a time");
        DatagramSocket receiver;
        ASSERT_TRUE(receiver.open() && receiver.bind(0x7F000001, 0));
        receiver.setReceiveBufferSize(1);  // the kernel's smallest
        ASSERT_TRUE(receiver.reportKernelDrops());
        DatagramSocket sender;
        ASSERT_TRUE(sender.open());
        constexpr int kSent = 400;
        const char datagram[256] = {};
        for (int i = 0; i < kSent; ++i)
            sender.sendTo(0x7F000001, receiver.localPort(), datagram, sizeof datagram);
        DatagramBatch batch(7, 512);
        char buffer[512];
        Endpoint from;
        // The number of datagrams one receive took.
        const auto receive = [&] {
            if (batched)
                return receiver.receive(batch, batch.room());
            return receiver.receive(buffer, sizeof buffer, from) >= 0 ? 1 : 0;
        };
        int read = 0;
        for (int n = receive(); n > 0; n = receive())
            read += n;
        ASSERT_GT(read, 0);
        EXPECT_LT(read, kSent);
        sender.sendTo(0x7F000001, receiver.localPort(), datagram, sizeof datagram);
        ASSERT_EQ(receive(), 1);
        EXPECT_EQ(receiver.kernelDrops(), static_cast<uint32_t>(kSent - read));
    }
}

TEST(ServerStatus, ReplyFieldsMatchAKnownTable)
{
    TestServer t;
    const int32_t first = t.createListener();
    t.createListener();
    const int32_t tone = t.createSound("tone", first);
    const int32_t noise = t.createSound("whitenoise", first);
    t.createSound("amplitude", first);
    t.command("object", tone, "play");
    t.command("object", noise, "play");
    captureConsole([&] {
        t.command("server", "gain", "loud");     // malformed: the wrong type
        t.command("Server", "ping");             // an unknown address
        t.command("object", 99, "play");         // an unknown handle
        t.command("server", "bogus");            // an unknown command
    });
    t.pass(3);
    t.client.drain();
    t.command("server", "status");
    const auto reply = t.client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->address, "client");
    ASSERT_FALSE(reply->args.empty());
    EXPECT_EQ(std::get<std::string>(reply->args[0]), "status");

    const uint64_t passesBefore = t.server().passCount() - 1;
    const std::map<std::string, OscValue> expected = {
        {"listeners", 2},
        {"sounds", 3},
        {"playing", 2},
        {"passes", static_cast<int32_t>(passesBefore)},
        {"blockMicros", 1024.0f / 22050.0f * 1e6f},
        {"underflows", 0},
        // Five creations, two plays, four drops, and this "status".
        {"received", 12},
        {"malformed", 1},
        {"unknown", 3},
        {"kernelDrops", 0},
        {"sampleDryBlocks", 0},
        {"kernels", std::string(kernelPathName(activeKernelPath()))},
        {"pushesDropped", 0},
    };
    const auto fields = statusFields(*reply);
    EXPECT_EQ(reply->args.size(), 1 + 2 * 15u) << "15 named fields";
    for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name);
        ASSERT_EQ(fields.count(name), 1u);
        if (const auto* f = std::get_if<float>(&value))
            EXPECT_NEAR(std::get<float>(fields.at(name)), *f, 0.01f);
        else
            EXPECT_EQ(fields.at(name), value);
    }
    // The pass times are measured: only their types and order are known.
    const float mean = std::get<float>(fields.at("passMeanMicros"));
    const float longest = std::get<float>(fields.at("passLongestMicros"));
    EXPECT_GT(mean, 0.0f);
    EXPECT_GE(longest, mean);
}

TEST(ServerStatus, ComesInTheSlashFormToASlashClient)
{
    TestServer t;
    OscPeer peer(t.server().port());
    peer.send("/server", "status");
    t.pass();
    const auto reply = peer.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->reply.address, "/client");
    EXPECT_EQ(std::get<std::string>(reply->reply.args.at(0)), "status");
}
