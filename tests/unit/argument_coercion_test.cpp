// Numbers as clients send them: an int32 where a float is expected and a
// float of integral value where an int32 is expected are taken; other
// mismatches are dropped with the type tags that came and those expected.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "server/ArgumentRead.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

TEST(ArgumentCoercion, IntegralFloatsOnly)
{
    struct Row {
        float value;
        bool taken;
        int32_t as;
    };
    const Row rows[] = {
        {3.0f, true, 3},          {-7.0f, true, -7},         {0.0f, true, 0},
        {-0.0f, true, 0},         {1.5f, false, 0},          {1e-30f, false, 0},
        {2147483648.0f, false, 0}, {-2147483648.0f, true, INT32_MIN},
        {__builtin_inff(), false, 0}, {__builtin_nanf(""), false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        // Starts at 99 so that a taken row must overwrite it; for a refused row, out is not
        // checked.
        int32_t out = 99;
        EXPECT_EQ(integralValue(row.value, out), row.taken);
        if (row.taken) {
            EXPECT_EQ(out, row.as);
        }
    }
}

// Each row is one message to a server holding listener 1 with tone 1 and a
// sample file 2; it is applied with the numbers converted, or dropped with
// one line.
TEST(ArgumentCoercion, ConvertsOrDropsWithTheTypeTags)
{
    TestServer t;
    ASSERT_EQ(t.createListener(), 1);
    ASSERT_EQ(t.createSound("tone", 1), 1);
    // Looks the tone up afresh on each call, so every check reads the server's current sound.
    const auto tone = [&] { return t.db().findSound(1); };
    struct Row {
        const char* name;
        std::function<void()> send;
        std::function<bool()> applied;
        std::string dropLine;  // empty when applied
    };
    // The client sends over loopback, so each drop line names this source.
    const std::string from = " from 127.0.0.1: ";
    // The rows run in order against one server, and later checks lean on earlier rows:
    // "attenuation 2.5" passes only if attenuation is still the 3 set by "attenuation as a float",
    // and "handle 1.5" expects the amplitude to stay at 0.5.
    const Row rows[] = {
        {"frequency as an int32", [&] { t.send("object", 1, "frequency", 440); },
         [&] { return t.db().findSound(1) != nullptr; }, ""},
        {"position of int32s", [&] { t.send("object", 1, "position", 1, 2, 3); },
         [&] { return tone()->position().x == 1.0f && tone()->position().z == 3.0f; }, ""},
        {"gain as an int32", [&] { t.send("server", "gain", 0); },
         [&] { return t.db().masterGain == 0.0f; }, ""},
        {"handle as a float", [&] { t.send("object", 1.0f, "amplitude", 0.5f); },
         [&] { return tone()->getAmplitude() == 0.5f; }, ""},
        {"attenuation as a float", [&] { t.send("object", 1, "attenuation", 3.0f); },
         [&] { return tone()->attenuation().attenuation == 3; }, ""},
        {"listener handle of a tone as a float", [&] { t.send("server", "tone", 1.0f); },
         [&] { return t.db().findSound(2) != nullptr; }, ""},
        {"handle 1.5", [&] { t.send("object", 1.5f, "amplitude", 0.25f); },
         [&] { return tone()->getAmplitude() == 0.25f; },
         "WARNING: dorvuServer dropped \"object\" 1.5 \"amplitude\"" + from +
             "got \",fsf\", expected \",i\"\n"},
        {"attenuation 2.5", [&] { t.send("object", 1, "attenuation", 2.5f); },
         [&] { return tone()->attenuation().attenuation != 3; },
         "WARNING: dorvuServer dropped \"object\" 1 \"attenuation\"" + from +
             "got \",isf\", expected \",isi\"\n"},
        {"a string for a coordinate", [&] { t.send("object", 1, "position", 7.0f, "8", 9.0f); },
         [&] { return tone()->position().x == 7.0f; },
         "WARNING: dorvuServer dropped \"object\" 1 \"position\"" + from +
             "got \",isfsf\", expected \",isfff\"\n"},
        {"a missing coordinate", [&] { t.send("listener", 1, "position", 5.0f); },
         [&] { return t.db().findListener(1)->position.x == 5.0f; },
         "WARNING: dorvuServer dropped \"listener\" 1 \"position\"" + from +
             "got \",isf\", expected \",isfff\"\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The message is sent, then a pass is run inside the capture, so any drop line it prints
        // is caught.
        const ConsoleText console = captureConsole([&] {
            row.send();
            t.pass();
        });
        EXPECT_EQ(console.out, row.dropLine);
        // A row counts as applied exactly when it expects no drop line, so a message that is both
        // applied and reported fails here.
        EXPECT_EQ(row.applied(), row.dropLine.empty());
    }
}
