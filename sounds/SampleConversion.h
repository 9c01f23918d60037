#pragma once

#include <cstdint>

namespace dorvu {

// A rendered value becomes a sample by truncation toward zero, saturated to
// the 16-bit range so that an overload clips instead of wrapping into noise.
// A value that is not a number gives silence.
inline int16_t toSample(double v)
{
    if (v >= 32767.0)
        return 32767;
    if (v > -32768.0)
        return static_cast<int16_t>(static_cast<int32_t>(v));
    if (v <= -32768.0)
        return -32768;
    return 0;
}

} // namespace dorvu
