// Listeners: gliding toward their target, directions toward the speakers,
// and their per-listener messages.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <osc/OscException.h>
#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>

#include "server/ObjectCommands.h"
#include "spatial/Listener.h"
#include "tests/support/ConsoleCapture.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

// Builds stereo settings whose speaker count is the list's length, copying each position in order;
// the list must fit the settings' speaker array.
SpatialSettings withSpeakers(const std::vector<Vec3>& speakers, float listenerfilter = 0.2f)
{
    SpatialSettings s;
    s.spatialization = kModeStereo;
    s.listenerfilter = listenerfilter;
    s.speakerCount = static_cast<int32_t>(speakers.size());
    for (size_t i = 0; i < speakers.size(); ++i)
        s.speakers[i].position = speakers[i];
    return s;
}

// Checks each axis separately within the tolerance; passing 0.0f demands exact equality.
void expectVec(const Vec3& actual, const Vec3& expected, float tolerance = 1e-6f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Hands a "listener" message with these arguments after the handle to
// the listener commands, as the dispatcher does.
template <typename... Args>
void deliver(Listener& listener, const Args&... args)
{
    // The message must fit this 1024-byte buffer, or the packet stream throws while it is being
    // built.
    char buffer[1024];
    osc::OutboundPacketStream packet(buffer, sizeof buffer);
    packet << osc::BeginMessage("listener") << listener.handle;
    ((packet << args), ...);
    packet << osc::EndMessage;
    const osc::ReceivedMessage message(osc::ReceivedPacket(packet.Data(), packet.Size()));
    auto arguments = message.ArgumentsBegin();
    // Steps past the handle so the command handler starts at the command word, as it would after
    // dispatch.
    ++arguments;
    handleListenerCommand(listener, arguments);
}

} // namespace

// Each update moves the smoothed position by the filter times the remaining distance. For a target
// x of 10 with a filter of 0.2: 0+2=2, 2+0.2·8=3.6, 3.6+0.2·6.4=4.88, then 5.904. Since z targets
// -5, it stays at -x/2. A filter of 1 jumps straight to the target, and 0 never moves.
TEST(Listener, GlidesTheFilterFractionOfTheRemainingWayPerUpdate)
{
    struct Case {
        float filter;
        std::vector<float> xs;
    };
    const Case cases[] = {
        {0.2f, {2.0f, 3.6f, 4.88f, 5.904f}},
        {1.0f, {10.0f, 10.0f}},
        {0.0f, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        const SpatialSettings settings = withSpeakers({}, c.filter);
        Listener listener(1, 0u, &settings);
        listener.setPosition(10.0f, 0.0f, -5.0f);
        for (float x : c.xs) {
            listener.updateListener();
            EXPECT_NEAR(listener.smoothedPosition.x, x, 1e-5f);
            EXPECT_NEAR(listener.smoothedPosition.z, -x / 2, 1e-5f);
        }
        // Gliding changes only the smoothed position, never the target.
        EXPECT_EQ(listener.position.x, 10.0f);
    }
}

TEST(Listener, DirectionsTowardTheSpeakers)
{
    // h is 1/√2 and s6 is 1/√6. Speaker (-1,2,-1) has length √6 in three dimensions, but with two
    // speakers the expected direction drops the height, giving (-1,0,-1)/√2.
    const float h = 0.70710678f;
    const float s6 = 1.0f / std::sqrt(6.0f);
    struct Case {
        const char* what;
        std::vector<Vec3> speakers;
        std::vector<Vec3> directions;
    };
    const Case cases[] = {
        {"two speakers with height: horizontal unit vectors",
         {{-1, 2, -1}, {1, 2, -1}},
         {{-h, 0, -h}, {h, 0, -h}}},
        {"five speakers: three-dimensional unit vectors",
         {{-1, 2, -1}, {1, 2, -1}, {1, 0, 1}, {-1, 0, 1}, {0, 0, -3}},
         {{-s6, 2 * s6, -s6}, {s6, 2 * s6, -s6}, {h, 0, h}, {-h, 0, h}, {0, 0, -1}}},
        {"a speaker straight above keeps its unnormalised direction",
         {{0, 3, 0}, {1, 0, 0}},
         {{0, 3, 0}, {1, 0, 0}}},
        {"straight above among five is normalised", 
         {{0, 3, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}},
         {{0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SpatialSettings settings = withSpeakers(c.speakers);
        const Listener listener(1, 0u, &settings);
        for (size_t i = 0; i < c.directions.size(); ++i) {
            SCOPED_TRACE(i);
            expectVec(listener.directions[i], c.directions[i]);
        }
    }
}

// A filter of 1 makes a single update reach the target, so the directions are exact after one
// call.
TEST(Listener, DirectionsFollowTheSmoothedPosition)
{
    const SpatialSettings settings = withSpeakers({{-1, 0, -1}, {1, 0, -1}}, 1.0f);
    Listener listener(1, 0u, &settings);
    listener.setPosition(1.0f, 0.0f, 0.0f);
    // The target alone changes nothing until the update.
    expectVec(listener.directions[1], {0.70710678f, 0, -0.70710678f});
    listener.updateListener();
    // From (1,0,0), speaker 0 at (-1,0,-1) lies along (-2,0,-1), which divided by √5 gives
    // (-0.894,0,-0.447).
    expectVec(listener.directions[0], {-0.89442719f, 0, -0.44721360f});
    // Speaker 1 is now straight ahead.
    expectVec(listener.directions[1], {0, 0, -1});
}

// The second listener stays at the origin, so after its update it should see the configured
// speaker geometry unchanged.
TEST(Listener, EachListenerKeepsItsOwnDirectionsAndTheSpeakersStayPut)
{
    const std::vector<Vec3> speakers = {{-1, 0, -1}, {1, 0, -1}};
    const SpatialSettings settings = withSpeakers(speakers, 1.0f);
    Listener first(1, 0u, &settings);
    first.setPosition(5.0f, 0.0f, 0.0f);
    first.updateListener();
    // A listener made after the first has moved sees the configured speakers.
    Listener second(2, 0u, &settings);
    second.updateListener();
    expectVec(second.directions[0], {-0.70710678f, 0, -0.70710678f});
    expectVec(second.directions[1], {0.70710678f, 0, -0.70710678f});
    // The first listener's directions are its own, from (5, 0, 0).
    expectVec(first.directions[0], {-0.98639392f, 0, -0.16439899f});
    expectVec(first.directions[1], {-0.97014250f, 0, -0.24253563f});
    // A tolerance of zero requires the shared settings' speaker positions to be bit-for-bit
    // unchanged after both listeners update.
    for (size_t i = 0; i < speakers.size(); ++i)
        expectVec(settings.speakers[i].position, speakers[i], 0.0f);
}

// The command word is matched without regard to letter case; "position" sets only the target.
TEST(Listener, MessagesInAnyLetterCase)
{
    const SpatialSettings settings = withSpeakers({});
    for (const char* word : {"position", "POSITION", "PoSiTiOn"}) {
        Listener listener(7, 0u, &settings);
        deliver(listener, word, 1.5f, -2.0f, 3.0f);
        expectVec(listener.position, {1.5f, -2.0f, 3.0f}, 0.0f);
        expectVec(listener.smoothedPosition, {0, 0, 0}, 0.0f);  // glides in the mix
    }
    for (const char* word : {"kill", "KILL", "Kill"}) {
        Listener listener(7, 0u, &settings);
        deliver(listener, word);
        // isKilled is compared against 1 because it returns an integer flag rather than a bool.
        EXPECT_EQ(listener.isKilled(), 1) << word;
    }
    // Further arguments are ignored.
    Listener listener(7, 0u, &settings);
    deliver(listener, "position", 1.0f, 2.0f, 3.0f, 4.0f, "more");
    expectVec(listener.position, {1, 2, 3}, 0.0f);
}

// Each failing message throws osc::Exception while its arguments are read, and the target set
// before must survive all four.
TEST(Listener, PositionWithMissingOrMistypedArgumentsChangesNothing)
{
    const SpatialSettings settings = withSpeakers({});
    Listener listener(7, 0u, &settings);
    listener.setPosition(1.0f, 2.0f, 3.0f);
    EXPECT_THROW(deliver(listener, "position", 9.0f, 9.0f), osc::Exception);
    EXPECT_THROW(deliver(listener, "position", 9.0f, 9.0f, "9"), osc::Exception);
    EXPECT_THROW(deliver(listener, "position", 9.0f, "nine", 9.0f), osc::Exception);
    // With only the handle, the iterator is already at the end when the command word is read.
    EXPECT_THROW(deliver(listener), osc::Exception);  // no command at all
    expectVec(listener.position, {1, 2, 3}, 0.0f);
    EXPECT_EQ(listener.isKilled(), 0);
}

// Unrecognized words go to standard output with the handle and nothing else. A longer word such as
// "positions" is not taken as "position", and its arguments leave the target at the origin.
TEST(Listener, UnrecognizedCommandIsReportedWithTheHandleOnly)
{
    const SpatialSettings settings = withSpeakers({});
    Listener listener(12, 0u, &settings);
    ConsoleCapture console;
    deliver(listener, "frequency", 440.0f);
    deliver(listener, "positions", 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(console.out(), "listener 12 got unrecognized message\n"
                             "listener 12 got unrecognized message\n");
    EXPECT_EQ(console.err(), "");
    expectVec(listener.position, {0, 0, 0}, 0.0f);
}
