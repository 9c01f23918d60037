/*
 * Checks that a server "ping" gets one reply to "client" holding only "pong", and that an unknown
 * server command prints one exact line on the error stream.
 */
#include <gtest/gtest.h>

#include "tests/support/ConsoleCapture.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

TEST(Smoke, PingIsAnsweredWithPong)
{
    TestServer t;
    t.command("server", "ping");
    auto reply = t.client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->address, "client");
    ASSERT_EQ(reply->args.size(), 1u);
    EXPECT_EQ(std::get<std::string>(reply->args[0]), "pong");
    ConsoleCapture console;
    t.command("server", "bogus");
    EXPECT_EQ(console.err(), "ERROR: dorvuServer received unkown message 'bogus'\n");
}
