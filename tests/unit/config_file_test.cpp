// The configuration reader: keys, values, mode words, speakers across two
// files, partial lines and refused values; the home file's path; the layout
// derived from the mode.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "server/ConfigFile.h"
#include "server/ServerSettings.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TemporaryWorkingDirectory.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

// Reads `text` as a configuration file into `settings`; returns what the
// reader printed after its "Reading" line, with the file's path shown as
// FILE.
std::string readText(const std::string& text, ServerSettings& settings)
{
    // Each call gets a fresh directory, so one case's file never reaches another.
    TemporaryWorkingDirectory dir;
    const std::string file = dir.write(".dorvurc", text);
    const ConsoleText console = captureConsole([&] { readConfigFile(file, settings); });
    EXPECT_EQ(console.err, "");
    std::string out = console.out;
    // The reader first prints this exact line; it is checked and then cut, and std::min keeps
    // substr in range when the output is shorter than the line.
    const std::string reading = "DORVU: Reading configuration file " + file + "\n";
    EXPECT_EQ(out.substr(0, reading.size()), reading);
    out = out.substr(std::min(out.size(), reading.size()));
    // Every occurrence of the path becomes FILE, so the expected warnings do not depend on the
    // directory's name.
    for (size_t at; (at = out.find(file)) != std::string::npos;)
        out.replace(at, file.size(), "FILE");
    return out;
}

// As an array, EXPECT_EQ compares all three coordinates at once and prints them on failure.
std::array<float, 3> xyz(const Vec3& v)
{
    return {v.x, v.y, v.z};
}

// The defaults are what fresh ServerSettings hold when no line changed them, as the empty-file
// case checks; `console` is the text expected after the "Reading" line, empty for no warnings.
struct Expected {
    int32_t spatialization = kModeNone;
    int32_t speakerCount = 0;
    int32_t srate = 22050;
    int32_t udpport = 5900;
    float listenerfilter = 0.2f;
    float soundfilter = 0.2f;
    std::string outputfile;
    std::string inputfile;
    int32_t realtime = 1;
    int32_t messagesperpass = 0;
    int32_t samplecache = 64;
    ResamplerKind resampler = ResamplerKind::none;
    std::string console;
};

// Speakers are compared only by count here and console text not at all; readText's result is
// compared by the caller.
void expectSettings(const ServerSettings& s, const Expected& e)
{
    EXPECT_EQ(s.spatialization, e.spatialization);
    EXPECT_EQ(s.speakerCount, e.speakerCount);
    EXPECT_EQ(s.srate, e.srate);
    EXPECT_EQ(s.udpport, e.udpport);
    EXPECT_EQ(s.listenerfilter, e.listenerfilter);
    EXPECT_EQ(s.soundfilter, e.soundfilter);
    EXPECT_EQ(s.outputfile, e.outputfile);
    EXPECT_EQ(s.inputfile, e.inputfile);
    EXPECT_EQ(s.realtime, e.realtime);
    EXPECT_EQ(s.messagesperpass, e.messagesperpass);
    EXPECT_EQ(s.samplecache, e.samplecache);
    EXPECT_EQ(s.resampler, e.resampler);
}

struct LineCase {
    const char* name;
    std::string text;
    Expected expected;
};

// Starts from the defaults and applies a lambda without captures, which converts to the function
// pointer, so each case lists only what it changes.
Expected with(void (*change)(Expected&))
{
    Expected e;
    change(e);
    return e;
}

} // namespace

TEST(ConfigFile, ReadsEachLineOnlyThroughItsOwnWords)
{
    // '#' and 510 x's make a comment of exactly 511 characters.
    const std::string longComment = "#" + std::string(510, 'x');
    // Each case reads its text into fresh settings, then compares the warnings and every setting.
    // Keys in other letter cases or other spellings are skipped silently, and so is a value that
    // is not a number at all, such as "many" or "x"; a value that begins as a number but has other
    // characters attached, such as "6e3", gets a warning.
    const LineCase cases[] = {
        {"empty file keeps the defaults", "", Expected{}},
        {"every key",
         "spatialization quad\nsrate 44100\nudpport 6000\nlistenerfilter 0.5\nsoundfilter .25\n"
         "outputfile out.wav\ninputfile in.aiff\nrealtime 0\nmessagesperpass 0\n",
         with([](Expected& e) {
             // realtime 0 and messagesperpass 0 are accepted; messagesperpass 0 matches its
             // default.
             e.spatialization = kModeQuad;
             e.srate = 44100;
             e.udpport = 6000;
             e.listenerfilter = 0.5f;
             e.soundfilter = 0.25f;
             e.outputfile = "out.wav";
             e.inputfile = "in.aiff";
             e.realtime = 0;
             e.messagesperpass = 0;
         })},
        {"keys compare in letter case", "Srate 8000\nUDPPORT 7000\nSpeaker 1 2 3\nspeakers 1 2 3\n",
         Expected{}},
        {"comments, blank lines and indented keys",
         "# srate 8000\n\n   \n\tsrate 11025\n  # udpport 1\n",
         with([](Expected& e) { e.srate = 11025; })},
        {"words after the values are ignored", "srate 44100 Hz\nudpport 6001 # the port\n",
         with([](Expected& e) {
             // Words after the value, separated by spaces, are ignored, a "#" comment among them.
             e.srate = 44100;
             e.udpport = 6001;
         })},
        {"a key without its value changes nothing",
         "udpport 6000\nudpport\nudpport many\nsrate\nlistenerfilter x\noutputfile\nrealtime\n",
         with([](Expected& e) { e.udpport = 6000; })},
        {"the last line of a key wins", "srate 8000\nsrate 16000\n",
         with([](Expected& e) { e.srate = 16000; })},
        {"the last line needs no newline", "srate 8000",
         with([](Expected& e) { e.srate = 8000; })},
        {"realtime is a flag", "realtime 5\n", with([](Expected& e) { e.realtime = 1; })},
        {"the sample cache and the resampler", "samplecache 0\nresampler sinc\n",
         with([](Expected& e) {
             // 0 is the lower end of samplecache's range, 0 to 1048576, so it is accepted.
             e.samplecache = 0;
             e.resampler = ResamplerKind::sinc;
         })},
        {"a resampler of another name is refused", "resampler linear\nresampler Cubic\n",
         with([](Expected& e) {
             e.resampler = ResamplerKind::linear;
             e.console = "WARNING: FILE line 2: resampler Cubic is not one of none, linear, "
                         "cubic, sinc; line ignored\n";
         })},
        {"a negative sample cache is refused", "samplecache -1\n", with([](Expected& e) {
             // The refused value leaves samplecache at its default of 64.
             e.console = "WARNING: FILE line 1: samplecache -1 is out of range (0 to 1048576); "
                         "line ignored\n";
         })},
        // A line too long for the reader is skipped whole: its tail never acts as
        // a line of its own.
        {"a comment longer than 511 characters", longComment + "srate 8000\nudpport 6000\n",
         with([](Expected& e) {
             e.udpport = 6000;
             e.console = "WARNING: FILE line 1: it is longer than 511 characters; line ignored\n";
         })},
        {"a key split at character 511", longComment.substr(0, 509) + "srate 8000\n",
         with([](Expected& e) {
             // 509 characters plus "srate 8000" make 519, so "srate" straddles character 511; no
             // part of it is read as a key.
             e.console = "WARNING: FILE line 1: it is longer than 511 characters; line ignored\n";
         })},
        {"values past character 511", "srate 8000\nspeaker" + std::string(504, ' ') + "1 2 3",
         with([](Expected& e) {
             e.srate = 8000;
             e.console = "WARNING: FILE line 2: it is longer than 511 characters; line ignored\n";
         })},
        {"exactly 511 characters is not too long",
         "srate 8000" + std::string(501, ' ') + "\n" + "udpport 6000" + std::string(499, ' '),
         with([](Expected& e) {
             // "srate 8000" and 501 spaces make exactly 511 before the newline; the second line is
             // also 511 with no newline; both apply without a warning.
             e.srate = 8000;
             e.udpport = 6000;
         })},
        {"a speaker needs three numbers", "speaker 1 2\nspeaker 1 x 3\n", Expected{}},
        {"a blank line after a speaker adds none", "speaker 1 0 0\n\n\n",
         with([](Expected& e) { e.speakerCount = 1; })},
        {"srate 0 is refused", "srate 0\n", with([](Expected& e) {
             // srate accepts 1000 to 1000000; the refused 0 leaves the default of 22050.
             e.console = "WARNING: FILE line 1: srate 0 is out of range (1000 to 1000000); line "
                         "ignored\n";
         })},
        {"a negative srate is refused", "srate -22050\n", with([](Expected& e) {
             e.console =
                 "WARNING: FILE line 1: srate -22050 is out of range (1000 to 1000000); line "
                 "ignored\n";
         })},
        {"udpport 65535 leaves no reply port", "udpport 65535\n", with([](Expected& e) {
             // The accepted ports are 1 to 65534, so 65535 is refused.
             e.console =
                 "WARNING: FILE line 1: udpport 65535 is out of range (1 to 65534); line ignored\n";
         })},
        {"udpport 0 is refused", "udpport 0\n", with([](Expected& e) {
             e.console =
                 "WARNING: FILE line 1: udpport 0 is out of range (1 to 65534); line ignored\n";
         })},
        {"udpport beyond 32 bits is refused, not wrapped", "udpport 4294973196\n",
         with([](Expected& e) {
             // 4294973196 minus 2^32 (4294967296) is 5900, the default port, so only a refusal,
             // not a wrap, tells the two apart.
             e.console = "WARNING: FILE line 1: udpport 4294973196 is out of range (1 to 65534); "
                         "line ignored\n";
         })},
        {"udpport 65534 is the highest", "udpport 65534\n",
         with([](Expected& e) { e.udpport = 65534; })},
        // Values that would go wrong without a word: "srate 44.1" ran at 44 Hz, a
        // filter of "not a number" silenced every sound for good.
        {"a fraction where a whole number goes", "srate 8000\nsrate 44.1\nudpport 6e3\n"
         "realtime 0.5\nmessagesperpass 8x\n",
         with([](Expected& e) {
             e.srate = 8000;
             e.console = "WARNING: FILE line 2: srate 44.1 is not a whole number; line ignored\n"
                         "WARNING: FILE line 3: udpport 6e3 is not a whole number; line ignored\n"
                         "WARNING: FILE line 4: realtime 0.5 is not a whole number; line ignored\n"
                         "WARNING: FILE line 5: messagesperpass 8x is not a whole number; line "
                         "ignored\n";
         })},
        {"a rate below 1000 Hz", "srate 999\nsrate 1000\nsrate 44\n", with([](Expected& e) {
             // 1000 is the lowest rate accepted; the last accepted line wins even when a refused
             // line follows it.
             e.srate = 1000;
             e.console = "WARNING: FILE line 1: srate 999 is out of range (1000 to 1000000); line "
                         "ignored\n"
                         "WARNING: FILE line 3: srate 44 is out of range (1000 to 1000000); line "
                         "ignored\n";
         })},
        {"filters outside 0..1 or not finite",
         "listenerfilter 0.5\nlistenerfilter nan\nsoundfilter 3\nsoundfilter -1\n"
         "soundfilter inf\nsoundfilter 1\nlistenerfilter 0\n",
         with([](Expected& e) {
             // The bounds 0 and 1 are accepted, while nan and inf are refused like 3 and -1;
             // listenerfilter ends at 0 and soundfilter at 1 from their last lines.
             e.listenerfilter = 0.0f;
             e.soundfilter = 1.0f;
             e.console = "WARNING: FILE line 2: listenerfilter nan is outside 0 to 1; line "
                         "ignored\n"
                         "WARNING: FILE line 3: soundfilter 3 is outside 0 to 1; line ignored\n"
                         "WARNING: FILE line 4: soundfilter -1 is outside 0 to 1; line ignored\n"
                         "WARNING: FILE line 5: soundfilter inf is outside 0 to 1; line ignored\n";
         })},
        {"messagesperpass below 0 is refused", "messagesperpass -1\n", with([](Expected& e) {
             // The upper bound printed is 2147483647, the largest int32_t.
             e.console = "WARNING: FILE line 1: messagesperpass -1 is out of range (0 to "
                         "2147483647); line ignored\n";
         })},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh settings per case, so every case starts from the same defaults.
        ServerSettings settings;
        EXPECT_EQ(readText(c.text, settings), c.expected.console);
        expectSettings(settings, c.expected);
    }
}

TEST(ConfigFile, ModeWordsAreComparedExactly)
{
    struct ModeCase {
        const char* word;
        int32_t mode;  // after a first line that set quad
    };
    // Only exact lowercase words are recognised; "mono" and "none" both give kModeNone,
    // "ambisonic" gives kModeQuad. Case variants, a longer word, the empty word and a digit leave
    // the quad set by the first line.
    const ModeCase cases[] = {
        {"mono", kModeNone},       {"none", kModeNone},     {"binaural", kModeBinaural},
        {"stereo", kModeStereo},   {"quad", kModeQuad},     {"ambisonic", kModeQuad},
        {"vbap", kModeVbap},       {"Stereo", kModeQuad},   {"STEREO", kModeQuad},
        {"hrtf", kModeHrtf},       {"array", kModeArray},   {"Hrtf", kModeQuad},
        {"stereophonic", kModeQuad}, {"", kModeQuad},       {"2", kModeQuad},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.word);
        ServerSettings settings;
        // An unknown mode word prints nothing, unlike refused numeric values.
        EXPECT_EQ(readText(std::string("spatialization quad\nspatialization ") + c.word + "\n",
                           settings),
                  "");
        EXPECT_EQ(settings.spatialization, c.mode);
    }
}

// A file of a million speaker lines once printed a million lines.
TEST(ConfigFile, SpeakersPastSixteenGiveOneSummaryLine)
{
    std::string text;
    // Speaker i lies at x = i; 1000 lines less the 16 kept gives the 984 in the single summary
    // line printed after the rest.
    for (int i = 0; i < 1000; ++i)
        text += "speaker " + std::to_string(i) + " 0 -1\n";
    ServerSettings settings;
    EXPECT_EQ(readText(text, settings),
              "WARNING: FILE: only 16 speakers are supported; 984 further speaker lines ignored\n");
    EXPECT_EQ(settings.speakerCount, 16);
    // Speaker 15 comes from the sixteenth line, "speaker 15 0 -1", so the first 16 are the ones
    // kept, in order.
    EXPECT_EQ(xyz(settings.speakers[15].position), xyz(Vec3{15.0f, 0.0f, -1.0f}));
}

TEST(ConfigFile, MissingFileIsSkippedWithoutALine)
{
    ServerSettings settings;
    settings.srate = 8000;
    // A missing file prints not even its "Reading" line, and settings already set, such as srate
    // 8000, stay.
    const ConsoleText console =
        captureConsole([&] { readConfigFile("/nonexistent/dorvu/.dorvurc", settings); });
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
    EXPECT_EQ(settings.srate, 8000);
}

// The home file is read first, then the current one: the last file that
// names speakers defines the speaker list, and later keys win.
TEST(ConfigFile, SecondFileOverlaysTheFirst)
{
    struct TwoFiles {
        const char* name;
        const char* home;
        const char* current;
        int32_t mode;
        std::vector<Vec3> speakers;
    };
    // A file with speakers replaces the whole list; one without keeps it. A recognised mode word
    // in the later file wins; an unrecognised one leaves the earlier mode.
    const TwoFiles cases[] = {
        {"two speakers replace three", "speaker 1 0 0\nspeaker 0 0 1\nspeaker -1 0 0\n",
         "speaker 2 0 0\nspeaker 0 0 2\n", kModeNone, {{2, 0, 0}, {0, 0, 2}}},
        {"a file without speakers keeps them", "speaker 1 0 0\nspeaker 0 0 1\nspeaker -1 0 0\n",
         "srate 22050\n", kModeNone, {{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}}},
        {"none after stereo", "spatialization stereo\n", "spatialization none\n", kModeNone, {}},
        {"Stereo does not undo quad", "spatialization quad\n", "spatialization Stereo\n",
         kModeQuad, {}},
    };
    for (const TwoFiles& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryWorkingDirectory dir;
        const std::string home = dir.write("home", c.home);
        const std::string current = dir.write("current", c.current);
        ServerSettings settings;
        const ConsoleText console = captureConsole([&] {
            // Home first, then current, the order the overlay rules rely on.
            readConfigFile(home, settings);
            readConfigFile(current, settings);
        });
        // Each file prints its own "Reading" line, in order, and no warnings.
        EXPECT_EQ(console.out, "DORVU: Reading configuration file " + home +
                                   "\nDORVU: Reading configuration file " + current + "\n");
        EXPECT_EQ(settings.spatialization, c.mode);
        // ASSERT stops the case before the loop could index speakers past a wrong count.
        ASSERT_EQ(settings.speakerCount, static_cast<int32_t>(c.speakers.size()));
        for (size_t i = 0; i < c.speakers.size(); ++i)
            EXPECT_EQ(xyz(settings.speakers[i].position), xyz(c.speakers[i])) << "speaker " << i;
    }
}

TEST(ConfigFile, HomeFileComesFromHomepathThenHome)
{
    struct PathCase {
        const char* homepath;  // null: unset
        const char* home;
        std::string expected;
    };
    // HOMEPATH is used before HOME; with neither set, the path falls back to the current
    // directory.
    const PathCase cases[] = {
        {"/h/path", "/h/home", "/h/path/.dorvurc"},
        {nullptr, "/h/home", "/h/home/.dorvurc"},
        {nullptr, nullptr, "./.dorvurc"},
    };
    const char* savedHome = std::getenv("HOME");
    // getenv's pointer may not survive setenv, so HOME is copied into a string before the cases
    // change it.
    const std::string saved = savedHome != nullptr ? savedHome : "";
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.expected);
        if (c.homepath != nullptr)
            ::setenv("HOMEPATH", c.homepath, 1);
        else
            ::unsetenv("HOMEPATH");
        if (c.home != nullptr)
            ::setenv("HOME", c.home, 1);
        else
            ::unsetenv("HOME");
        EXPECT_EQ(homeConfigPath(), c.expected);
    }
    ::unsetenv("HOMEPATH");
    // If HOME was unset at the start, it stays unset after the last case unset it.
    if (savedHome != nullptr)
        ::setenv("HOME", saved.c_str(), 1);
    EXPECT_EQ(currentDirectoryConfigPath(), "./.dorvurc");
}

TEST(Layout, FollowsTheModeAndPrintsItsLine)
{
    struct LayoutCase {
        int32_t mode;
        int32_t speakers;
        int32_t outputChannels;
        int32_t inputChannels;
        int32_t inputRate;
        const char* line;
    };
    // Binaural and vbap print "no spatialization" and get one channel, like none; stereo and hrtf
    // output two channels from a one-channel input at 88200; quad and array take as many input
    // channels as they output, and array with 0 speakers still has one channel.
    const LayoutCase cases[] = {
        {kModeNone, 0, 1, 1, 44100, "Using no spatialization with 0 speakers\n"},
        {kModeBinaural, 2, 1, 1, 44100, "Using no spatialization with 2 speakers\n"},
        {kModeStereo, 0, 2, 1, 88200, "Using Stereo spatialization with 0 speakers\n"},
        {kModeQuad, 4, 4, 4, 44100, "Using Quad spatialization with 4 speakers\n"},
        {kModeVbap, 5, 1, 1, 44100, "Using no spatialization with 5 speakers\n"},
        {kModeHrtf, 0, 2, 1, 88200, "Using HRTF spatialization with 0 speakers on 2 channels\n"},
        {kModeArray, 5, 5, 5, 44100, "Using Array spatialization with 5 speakers on 5 channels\n"},
        {kModeArray, 16, 16, 16, 44100,
         "Using Array spatialization with 16 speakers on 16 channels\n"},
        {kModeArray, 0, 1, 1, 44100, "Using Array spatialization with 0 speakers on 1 channels\n"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.line);
        ServerSettings settings;
        settings.spatialization = c.mode;
        settings.speakerCount = c.speakers;
        settings.srate = 44100;
        // applyLayout runs before both the printed line and audioLayoutOf are checked.
        applyLayout(settings);
        EXPECT_EQ(captureConsole([&] { printLayoutLine(settings); }).out, c.line);
        // The renders still see the mode as configured.
        EXPECT_EQ(settings.spatialization, c.mode);
        const AudioLayout layout = audioLayoutOf(settings);
        EXPECT_EQ(layout.outputChannels, c.outputChannels);
        EXPECT_EQ(layout.outputRate, 44100);
        EXPECT_EQ(layout.inputChannels, c.inputChannels);
        // With one input channel for two output channels the input rate doubles: 88200 × 1 equals
        // 44100 × 2.
        EXPECT_EQ(layout.inputRate, c.inputRate);
        // Every mode here gives blocks of 1024.
        EXPECT_EQ(layout.blockSize, 1024);
        // The input delivers one block in the time the output plays one.
        EXPECT_EQ(layout.inputRate * layout.inputChannels,
                  layout.outputRate * layout.outputChannels);
    }
}
