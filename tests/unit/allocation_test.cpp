// Passes of the main loop allocate nothing: this program counts every call
// of operator new (and, outside AddressSanitizer, of malloc and its kin)
// while a server plays tones, white noise and a level meter in stereo and
// takes in a message in most passes.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/CountingAllocator.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

TEST(Allocation, PassesOfAPlayingServerAllocateNothing)
{
    TestServerOptions options;
    options.spatialization = kModeStereo;
    options.speakers = {{-1.0f, 0.0f, -1.0f}, {1.0f, 0.0f, -1.0f}};
    for (int i = 0; i < 40; ++i)
        options.input.push_back(static_cast<int16_t>((i / 10) % 2 == 0 ? 1010 : -1010));
    TestServer t(options);
    const int32_t listener = t.createListener();
    const int32_t tone = t.createSound("tone", listener);
    const int32_t noise = t.createSound("whitenoise", listener);
    const int32_t meter = t.createSound("amplitude", listener);
    ASSERT_GT(tone, 0);
    ASSERT_GT(noise, 0);
    ASSERT_GT(meter, 0);
    for (const int32_t sound : {tone, noise, meter})
        t.command("object", sound, "play");
    t.command("object", tone, "position", 3.0f, 0.0f, -4.0f);
    t.command("object", noise, "amplitude", 0.1f);

    // Each pass of the loop below takes in one of these (or nothing).
    int step = 0;
    const auto sendNext = [&] {
        const float x = static_cast<float>(step % 7) - 3.0f;
        switch (step++ % 8) {
        case 0: t.send("object", tone, "position", x, 0.0f, -2.0f); break;
        case 1: t.send("listener", listener, "position", 0.0f, 0.0f, x); break;
        case 2: t.send("object", meter, "getamplitude"); break;
        case 3: t.send("server", "gain", 0.9f); break;
        case 4: t.send("object", tone, "frequency", 440.0f + x); break;
        case 5: t.send("server", "ping"); break;
        case 6: t.send("object", noise, "distance", 2.0f); break;
        default: break;
        }
    };
    // Warm up: every kind of message once, every lazily made buffer made.
    for (int i = 0; i < 16; ++i) {
        sendNext();
        t.pass();
    }
    t.client.drain();
    // The captured output keeps every block: room for those to come.
    t.output().reserve(t.output().samples().size() + 400u * static_cast<size_t>(t.blockSize()));

    const long allocations = allocationsDuring([&] {
        for (int i = 0; i < 400; ++i) {
            sendNext();
            t.pass();
        }
    });
    EXPECT_EQ(allocations, 0);
    // The passes did the work they were meant to: sound came out, the meter
    // measured and answered.
    const auto last = t.output().lastBlock(static_cast<size_t>(t.blockSize()));
    EXPECT_TRUE(std::any_of(last.begin(), last.end(), [](int16_t s) { return s != 0; }));
    bool measured = false;
    while (const auto reply = t.client.receive(0)) {
        if (reply->address == "object" && reply->args.size() == 3)
            measured = measured || std::get<float>(reply->args[2]) > 0.05f;
    }
    EXPECT_TRUE(measured);
}
