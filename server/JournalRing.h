#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace dorvu {

// A ring of bytes between one producer (the main loop) and one consumer (the
// journal's writer thread). Made once; neither side allocates, locks or
// waits. A record goes in whole or not at all.
class JournalRing {
public:
    // `capacity` is rounded up to a power of two.
    explicit JournalRing(size_t capacity)
    {
        capacity_ = 1;
        while (capacity_ < capacity)
            capacity_ <<= 1;
        bytes_ = std::make_unique<unsigned char[]>(capacity_);
    }

    size_t capacity() const { return capacity_; }

    // Producer: appends `size` bytes; false, with nothing written, when they
    // do not fit.
    bool push(const void* data, size_t size)
    {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        const uint64_t tail = tail_.load(std::memory_order_acquire);
        if (size > capacity_ - static_cast<size_t>(head - tail))
            return false;
        copyIn(head, static_cast<const unsigned char*>(data), size);
        head_.store(head + size, std::memory_order_release);
        return true;
    }

    // Consumer: the bytes waiting, as at most two contiguous spans. Call
    // release() with the number consumed.
    size_t peek(const unsigned char*& first, size_t& firstSize, const unsigned char*& second,
                size_t& secondSize) const
    {
        const uint64_t tail = tail_.load(std::memory_order_relaxed);
        const uint64_t head = head_.load(std::memory_order_acquire);
        const size_t waiting = static_cast<size_t>(head - tail);
        const size_t start = static_cast<size_t>(tail) & (capacity_ - 1);
        firstSize = waiting < capacity_ - start ? waiting : capacity_ - start;
        first = bytes_.get() + start;
        second = bytes_.get();
        secondSize = waiting - firstSize;
        return waiting;
    }
    void release(size_t size) { tail_.fetch_add(size, std::memory_order_release); }

    bool empty() const
    {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
    }

private:
    void copyIn(uint64_t head, const unsigned char* data, size_t size)
    {
        const size_t start = static_cast<size_t>(head) & (capacity_ - 1);
        const size_t first = size < capacity_ - start ? size : capacity_ - start;
        std::memcpy(bytes_.get() + start, data, first);
        std::memcpy(bytes_.get(), data + first, size - first);
    }

    size_t capacity_;
    std::unique_ptr<unsigned char[]> bytes_;
    // Bytes ever written and ever consumed; their difference is what waits.
    alignas(64) std::atomic<uint64_t> head_{0};
    alignas(64) std::atomic<uint64_t> tail_{0};
};

} // namespace dorvu
