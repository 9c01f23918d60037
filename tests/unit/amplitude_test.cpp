// The input level meter: the level of a block, and the meter as a client
// sees it over UDP.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sounds/Amplitude.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

std::vector<int16_t> block(const std::function<int16_t(int)>& sampleAt, int count = 1024)
{
    std::vector<int16_t> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<size_t>(i)] = sampleAt(i);
    return samples;
}

int16_t alternating(int i, int size)
{
    return static_cast<int16_t>(i % 2 == 0 ? size : -size);
}

// The level from a "getamplitude" reply of meter `handle`; NaN when the
// reply is missing or of another form.
float levelOf(const std::optional<OscReply>& reply, int32_t handle)
{
    if (!reply || reply->address != "object" || reply->args.size() != 3 ||
        std::get_if<int32_t>(&reply->args[0]) == nullptr ||
        std::get<int32_t>(reply->args[0]) != handle ||
        std::get_if<std::string>(&reply->args[1]) == nullptr ||
        std::get<std::string>(reply->args[1]) != "amplitude" ||
        std::get_if<float>(&reply->args[2]) == nullptr)
        return std::numeric_limits<float>::quiet_NaN();
    return std::get<float>(reply->args[2]);
}

float askLevel(TestServer& t, int32_t meter, const char* command = "getamplitude")
{
    t.command("object", meter, command);
    return levelOf(t.client.receive(), meter);
}

} // namespace

TEST(AmplitudeLevel, MeasuresTheFirstHalfOfTheBlockInGroupsOfTen)
{
    struct Case {
        const char* name;
        std::vector<int16_t> samples;
        float gain;
        float level;
    };
    const Case cases[] = {
        {"alternating +1010/-1010", block([](int i) { return alternating(i, 1010); }), 1.0f, 0.1f},
        {"the mean is removed first",
         block([](int i) { return static_cast<int16_t>(3000 + alternating(i, 1010)); }), 1.0f,
         0.1f},
        {"a constant input", block([](int) { return int16_t{12345}; }), 1.0f, -0.001f},
        {"a constant full-scale input", block([](int) { return int16_t{-32768}; }), 1.0f, -0.001f},
        {"digital silence at gain 2", block([](int) { return int16_t{0}; }), 2.0f, -0.002f},
        {"gain doubles the reading", block([](int i) { return alternating(i, 1010); }), 2.0f, 0.2f},
        // 512 samples make 51 groups of 10 and a last group of 2, which is
        // still divided by 10: (1000 + 1000) / 10 = 200. The second half of
        // the block is not looked at.
        {"the last group of two, divided by ten",
         block([](int i) {
             if (i == 510)
                 return int16_t{1000};
             if (i == 511)
                 return int16_t{-1000};
             return static_cast<int16_t>(i < 512 ? 0 : 30000);
         }),
         1.0f, 0.019f},
        // The mean -7 / 512 truncates to 0, not -1: group 0 sums to 7 and
        // divides to 0.
        {"the mean truncates toward zero",
         block([](int i) { return static_cast<int16_t>(i == 0 ? -7 : 0); }), 1.0f, -0.001f},
        // The mean is -19023; 30000 less the mean is 49023, which a 16-bit
        // store would wrap to -16513 and read as 1.6503.
        {"a deviation beyond 16 bits is kept whole",
         block([](int i) { return static_cast<int16_t>(i < 10 ? 30000 : -20000); }), 1.0f,
         4.9013f},
        {"a quad block of 256 frames analyses 128 samples",
         block([](int i) { return static_cast<int16_t>(i < 128 ? alternating(i, 510) : 30000); },
               256),
         1.0f, 0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(Amplitude::measureLevel(c.samples.data(),
                                                static_cast<int32_t>(c.samples.size()), c.gain),
                        c.level);
    }
}

TEST(AmplitudeMeter, AnswersTheLastLevelToTheListenersClient)
{
    TestServerOptions options;
    options.input = block([](int i) { return alternating(i, 1010); }, 2);
    TestServer t(options);
    const int32_t meter = t.createSound("amplitude", t.createListener());

    EXPECT_EQ(askLevel(t, meter), 0.0f) << "a meter never played";
    t.command("object", meter, "play");
    EXPECT_FLOAT_EQ(askLevel(t, meter), 0.1f);
    EXPECT_FLOAT_EQ(askLevel(t, meter, "GetAmplitude"), 0.1f);

    t.command("object", meter, "amplitude", 2.0f);
    EXPECT_FLOAT_EQ(askLevel(t, meter), 0.2f);

    // A failed read leaves the level as it was.
    t.input()->fail = true;
    const int reads = t.input()->reads;
    t.command("object", meter, "amplitude", 1.0f);
    t.pass(2);
    EXPECT_EQ(t.input()->reads, reads + 3);
    EXPECT_FLOAT_EQ(askLevel(t, meter), 0.2f);

    // Stopped, the level is frozen and the input is no longer read.
    t.input()->fail = false;
    t.command("object", meter, "stop");
    t.pass(2);
    EXPECT_EQ(t.input()->reads, reads + 4);
    EXPECT_FLOAT_EQ(askLevel(t, meter), 0.2f);
}

TEST(AmplitudeMeter, MeasuresChannelZeroOfAQuadInput)
{
    TestServerOptions options;
    options.spatialization = kModeQuad;
    // Frames of four channels: channel 0 alternates, the others are loud.
    options.input = {1010, 30000, -30000, 30000, -1010, 30000, -30000, 30000};
    TestServer t(options);
    const int32_t meter = t.createSound("amplitude", t.createListener());
    t.command("object", meter, "play");
    EXPECT_FLOAT_EQ(askLevel(t, meter), 0.1f);
}

TEST(AmplitudeMeter, GetamplitudeToAnotherKindIsUnrecognized)
{
    TestServer t;
    const int32_t tone = t.createSound("tone", t.createListener());
    ConsoleCapture console;
    t.command("object", tone, "getamplitude");
    EXPECT_EQ(console.out(),
              "sound " + std::to_string(tone) + " got unrecognized message \"getamplitude\"\n");
    EXPECT_FALSE(t.client.receive(50));
}
