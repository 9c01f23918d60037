// Passes of the main loop allocate nothing: this program counts every call
// of operator new (and, outside AddressSanitizer, of malloc and its kin)
// while a server plays tones, white noise and a level meter in stereo and
// takes in a message in most passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "tests/support/TestServer.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void countOne()
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}

void* allocate(std::size_t size)
{
    countOne();
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    countOne();
    const auto a = static_cast<std::size_t>(alignment);
    void* p = nullptr;
    if (::posix_memalign(&p, a < sizeof(void*) ? sizeof(void*) : a, size != 0 ? size : 1) != 0)
        throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    countOne();
    return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    countOne();
    return std::malloc(size != 0 ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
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
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

// C code (the C library, the audio file library) allocates with malloc:
// glibc lets a program put its own malloc in front of the library's.
// AddressSanitizer puts its own there already.
#if !defined(__SANITIZE_ADDRESS__) && defined(__GLIBC__)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) noexcept
{
    countOne();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept
{
    countOne();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept
{
    countOne();
    return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    countOne();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    countOne();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
{
    countOne();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) noexcept
{
    __libc_free(p);
}
}
#endif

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

    counting = true;
    for (int i = 0; i < 400; ++i) {
        sendNext();
        t.pass();
    }
    counting = false;

    EXPECT_EQ(allocations.load(), 0);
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
