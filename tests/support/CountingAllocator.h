#pragma once

// Counts allocations for the tests that show a pass allocates nothing.
// Include this header in exactly one file of a test program: it replaces the
// global allocation functions and, outside AddressSanitizer, malloc and its
// kin (the C library and the audio file library allocate with malloc).

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace dorvu::test {

// Only the thread that asked counts: the pass runs there, while helper
// threads (the sample file reader) may allocate as they please.
inline thread_local bool countingAllocations = false;
inline std::atomic<long> allocationsCounted{0};

// The allocations that `work` makes.
template <typename Work>
long allocationsDuring(Work&& work)
{
    allocationsCounted = 0;
    countingAllocations = true;
    work();
    countingAllocations = false;
    return allocationsCounted.load();
}

} // namespace dorvu::test

namespace {

void countOne()
{
    if (dorvu::test::countingAllocations)
        dorvu::test::allocationsCounted.fetch_add(1, std::memory_order_relaxed);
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
