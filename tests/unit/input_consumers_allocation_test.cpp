// Passes in which a meter measures and a recorder writes allocate nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/support/RecordingFixtures.h"
#include "tests/support/TestServer.h"

namespace {

std::atomic<long> allocations{0};

void* countedAllocation(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return countedAllocation(size);
}

void* operator new[](std::size_t size)
{
    return countedAllocation(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

using namespace dorvu;
using namespace dorvu::test;

TEST(InputConsumers, PassesWithAMeterAndARecorderAllocateNothing)
{
    for (const int32_t mode : {kModeNone, kModeQuad}) {
        SCOPED_TRACE(mode);
        ScratchDirectory scratch;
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
        const long before = allocations;
        t.pass(200);
        EXPECT_EQ(allocations - before, 0);
        t.command("object", recorder, "stop");
        EXPECT_EQ(readRecordedFile("take.aiff").frames, 201 * (mode == kModeQuad ? 256 : 1024));
    }
}
