// Passes in which a meter measures and a recorder writes allocate nothing.
#include <gtest/gtest.h>

#include "tests/support/CountingAllocator.h"
#include "tests/support/RecordingFixtures.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

TEST(InputConsumers, PassesWithAMeterAndARecorderAllocateNothing)
{
    // Each mode runs in its own working directory and server. With no spatialization a block holds
    // 1024 mono frames; in quad the same 1024 samples hold 256 frames of four channels.
    for (const int32_t mode : {kModeNone, kModeQuad}) {
        SCOPED_TRACE(mode);
        TemporaryWorkingDirectory scratch;
        TestServerOptions options;
        options.spatialization = mode;
        options.input = std::vector<int16_t>(4096, 100);
        TestServer t(options);
        const int32_t listener = t.createListener();
        const int32_t meter = t.createSound("amplitude", listener);
        t.command("server", "recordfile", "take.aiff", listener);
        const int32_t recorder = handleOf(t.client.receive());
        t.command("object", meter, "play");
        t.command("object", recorder, "record");

        // The captured output keeps every block; its room is made beforehand.
        t.output().reserve(t.output().samples().size() + 200 * 1024);
        // One pass writes 1024 samples, so 200 passes need 200 * 1024 samples of room; without the
        // reservation the capture's own growth would be counted.
        EXPECT_EQ(allocationsDuring([&] { t.pass(200); }), 0);
        t.command("object", recorder, "stop");
        // The recorder holds one block more than the 200 counted passes: the block read in the
        // pass where recording started.
        EXPECT_EQ(readRecordedFile("take.aiff").frames, 201 * (mode == kModeQuad ? 256 : 1024));
    }
}
