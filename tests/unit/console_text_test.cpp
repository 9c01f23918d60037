// Client text on the console: control characters escaped, UTF-8 kept, and
// the text cut to a bounded length.
#include <gtest/gtest.h>

#include <string>

#include "audio/ConsoleText.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

TEST(ConsoleText, EscapesWhatCouldForgeALineOrDriveTheTerminal)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain text", "take 1.aiff", "take 1.aiff"},
        {"a newline would start a line of its own", "a\nERROR: forged", "a\\nERROR: forged"},
        {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
        {"an escape sequence", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"DEL", "a\x7f", "a\\x7f"},
        {"UTF-8 stays", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
        {"a C1 control in UTF-8 (CSI)", "\xc2\x9b" "31m", "\\xc2\\x9b31m"},
        {"bytes that are not UTF-8", "\xff\xfe\xc3", "\\xff\\xfe\\xc3"},
        {"an overlong form of /", "\xc0\xaf", "\\xc0\\xaf"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(consoleText(c.in.c_str()).c_str(), c.out);
    }
}

TEST(ConsoleText, CutsLongTextAndMarksTheCut)
{
    const std::string exact(kConsoleTextLimit, 'a');
    EXPECT_EQ(consoleText(exact.c_str()).c_str(), exact);
    EXPECT_EQ(consoleText((exact + "b").c_str()).c_str(), exact + "...");
    // Every byte escaped: the longest output still fits.
    const std::string controls(5000, '\x01');
    const std::string out = consoleText(controls.c_str()).c_str();
    EXPECT_EQ(out.size(), kConsoleTextLimit * 4 + 3);
    EXPECT_EQ(out.substr(out.size() - 7), "\\x01...");
    // A character is never cut in half.
    const std::string euros = std::string(kConsoleTextLimit - 1, 'a') + "\xe2\x82\xac";
    EXPECT_EQ(consoleText(euros.c_str()).c_str(), std::string(kConsoleTextLimit - 1, 'a') + "...");
}

// Through the dispatcher: commands and names a client sends reach the
// console escaped, each on its own one line.
TEST(ConsoleText, ClientTextReachesTheConsoleEscaped)
{
    TestServer t;
    const int32_t listener = t.createListener();
    const int32_t tone = t.createSound("tone", listener);
    const test::ConsoleText forged = captureConsole([&] {
        t.command("server", "no\nERROR: forged");
        t.command("object", tone, "\x1b[2Jwipe");
    });
    EXPECT_EQ(forged.err, "ERROR: dorvuServer received unkown message 'no\\nERROR: forged'\n");
    EXPECT_EQ(forged.out, "sound " + std::to_string(tone) +
                              " got unrecognized message \"\\x1b[2Jwipe\"\n");
}
