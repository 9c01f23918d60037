#pragma once

#include <cstdint>

namespace dorvu {

// A rendered value becomes a sample by truncation toward zero, saturated to
// the 16-bit range so that an overload clips instead of wrapping into noise
// (a full-scale sine peak of 32768 stays 32767). A value that is not a number
// gives silence. Written without branches so that sample loops vectorise;
// clamping first and truncating then gives the same sample as truncating
// first and saturating then.
inline int16_t toSample(double v)
{
    const double number = v == v ? v : 0.0;
    const double low = number > -32768.0 ? number : -32768.0;
    const double clipped = low < 32767.0 ? low : 32767.0;
    return static_cast<int16_t>(static_cast<int32_t>(clipped));
}

} // namespace dorvu
