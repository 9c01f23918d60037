#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace dorvu {

// A lock-free ring between one producer thread and one consumer thread.
// Both indices only grow (64 bits never wrap in practice); the slot of index
// i is i modulo the capacity, a power of two. The producer alone moves the
// write index, the consumer alone the read index; each publishes with a
// release store what the other reads with an acquire load, so an element is
// complete before the other side can see it.
template <typename T>
class SpscRing {
public:
    explicit SpscRing(size_t minimumCapacity = 2)
    {
        size_t capacity = 2;
        while (capacity < minimumCapacity)
            capacity *= 2;
        slots_.resize(capacity);
        mask_ = capacity - 1;
    }

    size_t capacity() const { return slots_.size(); }

    // Producer side.
    bool push(const T& value)
    {
        const uint64_t w = write_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) >= slots_.size())
            return false;
        slots_[w & mask_] = value;
        write_.store(w + 1, std::memory_order_release);
        return true;
    }

    // Consumer side: the oldest element, without taking it.
    const T* peek() const { return peekAt(0); }
    // The element `k` places after the oldest, or null when there is none.
    const T* peekAt(size_t k) const
    {
        const uint64_t r = read_.load(std::memory_order_relaxed);
        if (write_.load(std::memory_order_acquire) - r <= k)
            return nullptr;
        return &slots_[(r + k) & mask_];
    }
    void pop(size_t count = 1)
    {
        read_.store(read_.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }

private:
    std::vector<T> slots_;
    size_t mask_;
    std::atomic<uint64_t> write_{0};
    std::atomic<uint64_t> read_{0};
};

// A lock-free single-producer, single-consumer ring of interleaved 16-bit
// frames. Indices count frames since the ring was made, so that a frame's
// index names its place in the stream the producer writes.
class FrameRing {
public:
    FrameRing(size_t minimumFrames, int32_t channels) : channels_(channels)
    {
        size_t capacity = 2;
        while (capacity < minimumFrames)
            capacity *= 2;
        frames_ = capacity;
        samples_.assign(capacity * static_cast<size_t>(channels), 0);
    }

    size_t capacityFrames() const { return frames_; }
    int32_t channels() const { return channels_; }

    // Producer side: the index the next frame written gets, and room left.
    uint64_t writeIndex() const { return write_.load(std::memory_order_relaxed); }
    size_t freeFrames() const
    {
        return frames_ - static_cast<size_t>(write_.load(std::memory_order_relaxed) -
                                             read_.load(std::memory_order_acquire));
    }
    // Room for up to `wanted` frames in one contiguous piece, to fill and
    // then publish with commit.
    int16_t* writeSpan(size_t wanted, size_t& granted)
    {
        const uint64_t w = write_.load(std::memory_order_relaxed);
        const size_t offset = static_cast<size_t>(w) & (frames_ - 1);
        granted = std::min({wanted, freeFrames(), frames_ - offset});
        return samples_.data() + offset * static_cast<size_t>(channels_);
    }
    void commit(size_t frames)
    {
        write_.store(write_.load(std::memory_order_relaxed) + frames, std::memory_order_release);
    }

    // Consumer side.
    uint64_t readIndex() const { return read_.load(std::memory_order_relaxed); }
    size_t availableFrames() const
    {
        return static_cast<size_t>(write_.load(std::memory_order_acquire) -
                                   read_.load(std::memory_order_relaxed));
    }
    // The frame of index `index`, which must be readable (between the read
    // and the write index).
    const int16_t* frame(uint64_t index) const
    {
        return samples_.data() +
               (static_cast<size_t>(index) & (frames_ - 1)) * static_cast<size_t>(channels_);
    }
    // Frames readable in one contiguous piece from `index`.
    size_t contiguousFrom(uint64_t index) const
    {
        return frames_ - (static_cast<size_t>(index) & (frames_ - 1));
    }
    // Hands the frames before `index` back to the producer.
    void releaseUpTo(uint64_t index) { read_.store(index, std::memory_order_release); }

private:
    int32_t channels_;
    size_t frames_;
    std::vector<int16_t> samples_;
    std::atomic<uint64_t> write_{0};
    std::atomic<uint64_t> read_{0};
};

} // namespace dorvu
