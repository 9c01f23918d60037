#pragma once

#include <cstdint>
#include <ctime>

namespace dorvu {

// Nanoseconds of the monotonic clock: for intervals, never for dates.
inline int64_t monotonicNanos()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace dorvu
