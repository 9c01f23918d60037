// What every sound shares, driven over loopback UDP as a client drives it:
// handles, the creation reply, the common vocabulary in any letter case,
// argument errors, gliding positions and a listener that goes away.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>

#include "sounds/Tone.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

// The state that a message may change, for "nothing changed" checks.
auto stateOf(ASound& s)
{
    // Bundles every field a command can set, plus the playing and killed flags, into one tuple, so
    // one equality check compares the whole state before and after a message.
    return std::make_tuple(s.getAmplitude(), s.distance(), s.usesFixedDistance(), s.attenuation().attenuation,
                           s.position().x, s.position().y, s.position().z, s.attenuation().minGain, s.attenuation().maxGain,
                           s.attenuation().referenceDistance, s.attenuation().falloffDistance, s.attenuation().falloffFactor,
                           s.isPlaying(), s.isKilled());
}

} // namespace

TEST(SoundBase, HandlesOfSoundsAndListenersAreIndependentAndSurviveReset)
{
    TestServer t;
    // Sends a server command and returns the handle from its creation reply. This only works when
    // the reply reaches the client, so each sound here names a listener that exists.
    const auto replyHandle = [&](auto&&... command) {
        t.command("server", command...);
        return handleOf(t.client.receive());
    };
    // Listeners and sounds are counted apart: the second listener gets 2 while sounds have already
    // reached 2, and the sound for listener 2 goes on to 3.
    EXPECT_EQ(replyHandle("listener"), 1);
    EXPECT_EQ(replyHandle("tone", 1), 1);
    EXPECT_EQ(replyHandle("whitenoise", 1), 2);
    EXPECT_EQ(replyHandle("listener"), 2);
    EXPECT_EQ(replyHandle("TONE", 2), 3);
    t.command("server", "reset");
    // Reset removes the old sounds but restarts neither counter, so the next listener is 3 and the
    // next sound 4.
    EXPECT_EQ(t.db().findSound(3), nullptr);
    EXPECT_EQ(replyHandle("listener"), 3);
    EXPECT_EQ(replyHandle("whitenoise", 3), 4);
    EXPECT_EQ(replyHandle("tone", 3), 5);
}

TEST(SoundBase, CreationReplyGoesToTheListenersClientOnly)
{
    TestServer t;
    const int32_t listener = t.createListener();
    // The reply holds exactly two arguments, the word "handle" and the new sound's handle, which
    // is 1 for the first sound.
    t.command("server", "tone", listener);
    const auto reply = t.client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->address, "client");
    ASSERT_EQ(reply->args.size(), 2u);
    EXPECT_EQ(std::get<std::string>(reply->args[0]), "handle");
    EXPECT_EQ(std::get<int32_t>(reply->args[1]), 1);
    // A sound for no listener, or for a handle that names none, is created
    // and announced to nobody.
    t.command("server", "tone", 0);
    t.command("server", "whitenoise", 99);
    // Neither creation is answered, so the receive ends empty. Both sounds still exist as handles
    // 2 and 3, and the second keeps listener handle 99 although no such listener exists.
    EXPECT_FALSE(t.client.receive(50));
    EXPECT_NE(t.db().findSound(2), nullptr);
    EXPECT_NE(t.db().findSound(3), nullptr);
    EXPECT_EQ(t.db().findSound(3)->listenerHandle(), 99);
}

TEST(SoundBase, CommonVocabularyInAnyLetterCase)
{
    // Each case pairs a command spelled in mixed letter case with a predicate that must hold on
    // the sound afterwards.
    struct Case {
        const char* what;
        std::function<void(TestServer&, int32_t)> send;
        std::function<bool(ASound&)> holds;
    };
    const Case cases[] = {
        {"play", [](TestServer& t, int32_t s) { t.command("object", s, "PlAy"); },
         [](ASound& s) { return s.isPlaying() != 0; }},
        {"stop", [](TestServer& t, int32_t s) {
             // A play is sent first so that stop, and pause below, have something to change.
             // Neither of them may kill the sound.
             t.command("object", s, "play");
             t.command("object", s, "STOP");
         },
         [](ASound& s) { return s.isPlaying() == 0 && s.isKilled() == 0; }},
        {"pause", [](TestServer& t, int32_t s) {
             t.command("object", s, "play");
             t.command("object", s, "Pause");
         },
         [](ASound& s) { return s.isPlaying() == 0 && s.isKilled() == 0; }},
        {"amplitude", [](TestServer& t, int32_t s) { t.command("object", s, "AMPLITUDE", 0.25f); },
         [](ASound& s) { return s.getAmplitude() == 0.25f; }},
        {"distance", [](TestServer& t, int32_t s) { t.command("object", s, "Distance", -0.5f); },
         [](ASound& s) { return s.distance() == -0.5f && s.usesFixedDistance(); }},
        {"position",
         [](TestServer& t, int32_t s) { t.command("object", s, "posITION", 1.0f, -2.0f, 3.5f); },
         [](ASound& s) {
             return s.position().x == 1.0f && s.position().y == -2.0f && s.position().z == 3.5f;
         }},
        {"attenuation", [](TestServer& t, int32_t s) { t.command("object", s, "ATTENUATION", 5); },
         [](ASound& s) { return s.attenuation().attenuation == 5; }},
        {"attenuation out of range is ignored",
         [](TestServer& t, int32_t s) {
             // Only 2 is in range here. The 6 and the -1 are dropped without any console line, as
             // the empty-console check below requires, so the attenuation stays 2.
             t.command("object", s, "attenuation", 2);
             t.command("object", s, "attenuation", 6);
             t.command("object", s, "attenuation", -1);
         },
         [](ASound& s) { return s.attenuation().attenuation == 2; }},
        {"minGain", [](TestServer& t, int32_t s) { t.command("object", s, "MINGAIN", 0.125f); },
         [](ASound& s) { return s.attenuation().minGain == 0.125f; }},
        {"maxGain", [](TestServer& t, int32_t s) { t.command("object", s, "maxgain", 0.75f); },
         [](ASound& s) { return s.attenuation().maxGain == 0.75f; }},
        {"referenceDistance",
         [](TestServer& t, int32_t s) { t.command("object", s, "ReferenceDistance", 2.0f); },
         [](ASound& s) { return s.attenuation().referenceDistance == 2.0f; }},
        {"falloffDistance",
         [](TestServer& t, int32_t s) { t.command("object", s, "FALLOFFdistance", 20.0f); },
         [](ASound& s) { return s.attenuation().falloffDistance == 20.0f; }},
        {"falloffFactor",
         [](TestServer& t, int32_t s) { t.command("object", s, "falloffFACTOR", 0.5f, 7); },
         [](ASound& s) { return s.attenuation().falloffFactor == 0.5f; }},
    };
    // Every case runs on a tone and on a white-noise sound, each in a fresh server, so no state
    // carries over from one case to the next.
    for (const char* kind : {"tone", "whitenoise"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind) + ": " + c.what);
            TestServer t;
            const int32_t sound = t.createSound(kind, t.createListener());
            // A well-formed command must print nothing on either stream and send no reply to the
            // client.
            const ConsoleText console = captureConsole([&] { c.send(t, sound); });
            ASound* s = t.db().findSound(sound);
            ASSERT_NE(s, nullptr);
            EXPECT_TRUE(c.holds(*s));
            EXPECT_EQ(console.out + console.err, "");
            EXPECT_FALSE(t.client.receive(0)) << "no command replies";
        }
    }
}

TEST(SoundBase, KillRemovesTheSoundInTheSamePass)
{
    TestServer t;
    const int32_t sound = t.createSound("tone", t.createListener());
    t.command("object", sound, "play");
    // KILL removes the sound at once, before any pass, so a later command for the same handle
    // finds no sound and prints the warning on standard output.
    t.command("object", sound, "KILL");
    EXPECT_EQ(t.db().findSound(sound), nullptr);
    const ConsoleText console = captureConsole([&] { t.command("object", sound, "play"); });
    EXPECT_EQ(console.out, "WARNING: failed to find sound with handle " + std::to_string(sound) +
                               "\n");
}

TEST(SoundBase, MissingOrMistypedArgumentsLeaveTheSoundUnchanged)
{
    struct Case {
        const char* what;
        std::function<void(TestServer&, int32_t)> send;
    };
    const Case cases[] = {
        {"amplitude with a string",
         [](TestServer& t, int32_t s) { t.command("object", s, "amplitude", "two"); }},
        {"amplitude without a value",
         [](TestServer& t, int32_t s) { t.command("object", s, "amplitude"); }},
        {"distance with a string",
         [](TestServer& t, int32_t s) { t.command("object", s, "distance", "far"); }},
        {"position with two floats",
         [](TestServer& t, int32_t s) { t.command("object", s, "position", 4.0f, 5.0f); }},
        {"position with a string last",
         [](TestServer& t, int32_t s) { t.command("object", s, "position", 4.0f, 5.0f, "6"); }},
        {"attenuation with a fraction",
         [](TestServer& t, int32_t s) { t.command("object", s, "attenuation", 2.5f); }},
        {"minGain with a string",
         [](TestServer& t, int32_t s) { t.command("object", s, "minGain", "1"); }},
        {"maxGain without a value",
         [](TestServer& t, int32_t s) { t.command("object", s, "maxGain"); }},
        {"falloffFactor with a string",
         [](TestServer& t, int32_t s) { t.command("object", s, "falloffFactor", "x"); }},
        {"no command at all", [](TestServer& t, int32_t s) { t.command("object", s); }},
        {"a number as the command", [](TestServer& t, int32_t s) { t.command("object", s, 3); }},
    };
    // For each malformed message, the whole state tuple must stay as it was, something must be
    // printed, and the server must still answer a ping afterwards.
    for (const char* kind : {"tone", "whitenoise"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind) + ": " + c.what);
            TestServer t;
            const int32_t sound = t.createSound(kind, t.createListener());
            ASound* s = t.db().findSound(sound);
            const auto before = stateOf(*s);
            const ConsoleText console = captureConsole([&] { c.send(t, sound); });
            EXPECT_EQ(stateOf(*s), before);
            EXPECT_NE(console.out + console.err, "") << "the dropped message is reported";
            // Drain empties any replies already queued, so the receive after the ping sees its
            // answer and not an earlier message.
            t.client.drain();
            t.command("server", "ping");
            EXPECT_TRUE(t.client.receive()) << "the server goes on";
        }
    }
    // The tone's own command, with a string.
    TestServer t;
    const int32_t tone = t.createSound("tone", t.createListener());
    // A frequency given as a string is refused, and the tone keeps the 1000 it was created with.
    captureConsole([&] { t.command("object", tone, "frequency", "440"); });
    EXPECT_EQ(dynamic_cast<Tone*>(t.db().findSound(tone))->frequency(), 1000.0f);
}

// One NaN once stuck in a position for good and silenced the sound. Every
// number a command stores is checked first; the whole command is refused.
TEST(SoundBase, ValuesThatAreNotFiniteAreRefusedWithALine)
{
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct Case {
        const char* command;
        std::function<void(TestServer&, int32_t)> send;
    };
    // Each case sends one command with one value that is not finite.
    const auto send = [](const char* command, auto... values) {
        // Captures the command name and the values by copy, because the returned lambda is called
        // after this helper has returned.
        return [=](TestServer& t, int32_t s) { t.command("object", s, command, values...); };
    };
    // Position is refused when any one of its three coordinates is not finite. The cases try the
    // middle coordinate and the last one.
    const Case cases[] = {
        {"position", send("position", 1.0f, nan, 2.0f)},
        {"position", send("position", 1.0f, 2.0f, -inf)},
        {"amplitude", send("amplitude", inf)},
        {"distance", send("distance", nan)},
        {"minGain", send("mingain", nan)},
        {"maxGain", send("maxGain", inf)},
        {"referenceDistance", send("referenceDistance", -inf)},
        {"falloffDistance", send("falloffDistance", nan)},
        {"falloffFactor", send("falloffFactor", inf)},
        {"frequency", send("FREQUENCY", nan)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TestServer t;
        const int32_t tone = t.createSound("tone", t.createListener());
        auto* s = dynamic_cast<Tone*>(t.db().findSound(tone));
        // Frequency is not part of stateOf, so it is added to the compared tuple; a refused
        // FREQUENCY is then checked like the rest.
        const auto before = std::make_tuple(stateOf(*s), s->frequency());
        const ConsoleText console = captureConsole([&] { c.send(t, tone); });
        EXPECT_EQ(std::make_tuple(stateOf(*s), s->frequency()), before);
        // The line names the command in the case's spelling. "mingain" and "FREQUENCY" are sent,
        // but the expected lines say minGain and frequency.
        EXPECT_EQ(console.out, "WARNING: sound " + std::to_string(tone) + " refused \"" +
                                   c.command +
                                   "\": a value is not finite; it keeps its last values\n");
    }

    TestServer t;
    const int32_t listener = t.createListener();
    // A finite position is set first, so the refused position can be seen to leave y at 2.
    t.command("listener", listener, "position", 1.0f, 2.0f, 3.0f);
    const ConsoleText console = captureConsole([&] {
        t.command("listener", listener, "position", nan, 0.0f, 0.0f);
        t.command("listener", listener, "orientation", -90.0f, 0.0f, inf);
        t.command("server", "gain", inf);
    });
    // Listener refusals name the listener's handle and the server refusal names dorvuServer. Each
    // is one line on standard output, in the order sent.
    EXPECT_EQ(console.out, "WARNING: listener " + std::to_string(listener) +
                               " refused \"position\": a value is not finite; it keeps its last "
                               "values\n"
                               "WARNING: listener " + std::to_string(listener) +
                               " refused \"orientation\": a value is not finite; it keeps its "
                               "last values\n"
                               "WARNING: dorvuServer refused \"gain\": a value is not finite; it "
                               "keeps its last values\n");
    // The smoothed position must stay finite, showing the NaN never reached the glide. The master
    // gain must stay at 1.
    const Vec3 smoothed = t.db().findListener(listener)->smoothedPosition;
    EXPECT_TRUE(std::isfinite(smoothed.x) && std::isfinite(smoothed.y) &&
                std::isfinite(smoothed.z));
    EXPECT_EQ(t.db().findListener(listener)->position.y, 2.0f);
    EXPECT_EQ(t.db().masterGain, 1.0f);
}

TEST(SoundBase, UnrecognizedCommandNamesTheSoundAndTheCommandAsReceived)
{
    TestServer t;
    const int32_t listener = t.createListener();
    t.createSound("tone", listener);
    const int32_t noise = t.createSound("whitenoise", listener);
    ASound* s = t.db().findSound(noise);
    const auto before = stateOf(*s);
    // A white-noise sound treats frequency as unknown in any letter case, and an empty command is
    // unknown too. Each line quotes the name exactly as it arrived.
    const ConsoleText console = captureConsole([&] {
        t.command("object", noise, "frequency", 440.0f);
        t.command("object", noise, "FreQuency", 440.0f);
        t.command("object", noise, "");
    });
    // The noise is sound 2, because the tone created before it took handle 1.
    EXPECT_EQ(console.out, "sound 2 got unrecognized message \"frequency\"\n"
                           "sound 2 got unrecognized message \"FreQuency\"\n"
                           "sound 2 got unrecognized message \"\"\n");
    EXPECT_EQ(console.err, "");
    EXPECT_EQ(stateOf(*s), before);
}

TEST(SoundBase, PositionGlidesOnlyWhilePlaying)
{
    TestServer t;
    const int32_t sound = t.createSound("tone", t.createListener());
    ASound* s = t.db().findSound(sound);
    // The sound is still stopped when its position is set, so the passes below leave its smoothed
    // position at the origin.
    t.command("object", sound, "position", 10.0f, 0.0f, -20.0f);
    t.pass(3);
    EXPECT_EQ(s->smoothedPosition().x, 0.0f) << "a stopped sound stays at the origin";
    t.command("object", sound, "play");  // this pass renders the first block
    // These values fit a glide that covers a fifth of the remaining gap on each pass: 0 + 0.2·10 =
    // 2, 2 + 0.2·8 = 3.6, 3.6 + 0.2·6.4 = 4.88. The target's z of -20 is -2 times its x, so z
    // follows at -2 times x.
    const float glide[] = {2.0f, 3.6f, 4.88f};
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0)
            t.pass();
        EXPECT_NEAR(s->smoothedPosition().x, glide[i], 1e-5f);
        EXPECT_NEAR(s->smoothedPosition().z, -2.0f * glide[i], 1e-5f);
    }
    // Stopping freezes the glide through five passes. Play then renders a block at once, so the
    // next step, 4.88 + 0.2·5.12 = 5.904, shows up without a further pass.
    t.command("object", sound, "stop");
    t.pass(5);
    EXPECT_NEAR(s->smoothedPosition().x, 4.88f, 1e-5f) << "kept during the pause";
    t.command("object", sound, "play");
    EXPECT_NEAR(s->smoothedPosition().x, 5.904f, 1e-5f) << "glides on from there";
}

TEST(SoundBase, SoundFilterOneJumpsAndZeroNeverMoves)
{
    // With a filter of 1 the position jumps straight to the target of 10; with 0 it stays at the
    // origin. So after three passes x equals 10 times the filter.
    for (float filter : {1.0f, 0.0f}) {
        SCOPED_TRACE(filter);
        TestServerOptions options;
        options.soundfilter = filter;
        TestServer t(options);
        const int32_t sound = t.createSound("whitenoise", t.createListener());
        t.command("object", sound, "position", 10.0f, 0.0f, 0.0f);
        t.command("object", sound, "play");
        t.pass(3);
        EXPECT_EQ(t.db().findSound(sound)->smoothedPosition().x, 10.0f * filter);
    }
}

TEST(SoundBase, FixedDistanceStopsFollowingThePositions)
{
    TestServer t;
    const int32_t sound = t.createSound("tone", t.createListener());
    ASound* s = t.db().findSound(sound);
    // With attenuation 1 and a fixed distance of 3, the gain comes out as 0.7 from that fixed 3.
    // The positions moved further apart below do not change it.
    t.command("object", sound, "attenuation", 1);
    t.command("object", sound, "distance", 3.0f);
    t.command("object", sound, "play");
    t.command("object", sound, "position", 8.0f, 0.0f, 0.0f);
    t.command("listener", 1, "position", -8.0f, 0.0f, 0.0f);
    t.pass(10);
    // The smoothed position keeps gliding toward 8 while the distance stays fixed at 3.
    EXPECT_GT(s->smoothedPosition().x, 7.0f) << "the position still moves";
    EXPECT_EQ(s->distance(), 3.0f);
    EXPECT_FLOAT_EQ(s->distanceGain(t.db().findListener(1)), 0.7f);
}

TEST(SoundBase, ASoundWhoseListenerIsGoneKeepsItsLastDistance)
{
    TestServerOptions options;
    // With a filter of 1 the position jumps on the first played pass, so the distance is final as
    // soon as play is sent.
    options.soundfilter = 1.0f;
    TestServer t(options);
    const int32_t listener = t.createListener();
    const int32_t sound = t.createSound("tone", listener);
    ASound* s = t.db().findSound(sound);
    t.command("object", sound, "attenuation", 1);
    t.command("object", sound, "position", 3.0f, 0.0f, -4.0f);
    t.command("object", sound, "play");
    // (3, 0, -4) lies 5 from the listener at the origin: the square root of 9 + 16.
    EXPECT_EQ(s->distance(), 5.0f);
    t.command("listener", listener, "kill");
    // Once the listener is gone, a new position no longer changes the distance. It stays 5, and
    // the gain computed with no listener is 0.5.
    t.command("object", sound, "position", 30.0f, 0.0f, 0.0f);
    t.pass(2);
    ASSERT_EQ(t.db().findListener(listener), nullptr);
    EXPECT_EQ(s->distance(), 5.0f);
    EXPECT_FLOAT_EQ(s->distanceGain(nullptr), 0.5f);
    // With no listener, the panning input gives speaker 0 no gain.
    EXPECT_EQ(speakerGain(s->panningInput(nullptr), 0), 0.0f);
    // Mono: it goes on playing at the gain of its last distance.
    int16_t peak = 0;
    // The block's peak is near 16384, half of full scale, which matches the distance gain of 0.5.
    for (int16_t v : t.output().lastBlock(1024))
        peak = std::max(peak, v);
    EXPECT_NEAR(peak, 16384, 2);
}
