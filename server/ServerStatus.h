#pragma once

#include <cstddef>
#include <cstdint>

namespace dorvu {

// The work time of passes (everything but the wait in the output write),
// summed over windows of one second: the mean and the longest pass of the
// last whole window.
class PassTiming {
public:
    static constexpr int64_t kWindowNanos = 1000000000;

    // One pass began at `startNanos` and worked until `endNanos` (monotonic).
    void passDone(int64_t startNanos, int64_t endNanos);
    // Of the last whole window; of the window so far before one has ended.
    float meanMicros() const;
    float longestMicros() const;

private:
    int64_t windowStart_ = -1;
    int64_t sum_ = 0;
    int64_t longest_ = 0;
    int64_t count_ = 0;
    int64_t lastSum_ = 0;
    int64_t lastLongest_ = 0;
    int64_t lastCount_ = 0;
};

// Datagrams taken in and those dropped, since the start.
struct IntakeCounts {
    uint32_t received = 0;
    uint32_t malformed = 0;  // refused by the checks, or an argument missing or mistyped
    uint32_t unknown = 0;    // an unknown address, server command or handle
};

// Everything "server" "status" reports.
struct StatusFields {
    int32_t listeners = 0;
    int32_t sounds = 0;
    int32_t playing = 0;
    int32_t passes = 0;
    float passMeanMicros = 0.0f;
    float passLongestMicros = 0.0f;
    float blockMicros = 0.0f;
    int32_t underflows = 0;
    int32_t received = 0;
    int32_t malformed = 0;
    int32_t unknown = 0;
    int32_t kernelDrops = 0;
    int32_t sampleDryBlocks = 0;  // sample file blocks played silent: the disk was late
    const char* kernels = "";
    int32_t pushesDropped = 0;  // subscription pushes the socket buffer had no room for
};

// A count as an int32 argument: the largest one when it does not fit, as
// most clients cannot read 64-bit arguments.
int32_t countArgument(uint64_t count);

// Writes the reply "client" "status" followed by one name and one value per
// field, ints, floats and one string only. Returns its size, 0 when
// `capacity` is too small.
size_t writeStatusReply(const StatusFields& fields, char* buffer, size_t capacity);

} // namespace dorvu
