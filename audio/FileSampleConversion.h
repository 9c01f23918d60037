#pragma once

#include <audiofile.h>

#include <cstdint>
#include <cstring>

namespace dorvu {

// One sample of a file frame as a 16-bit sample, from the form the audio file
// library delivers (host byte order): 16-bit values stay as they are,
// 8-bit values are scaled by 256, unsigned values are moved to be centred on
// zero first. Only widths 8 and 16 and the two integer formats ever reach
// here.
inline int16_t fileSample(const unsigned char* frame, int32_t sampleWidth, int32_t sampleFormat)
{
    const bool isUnsigned = sampleFormat == AF_SAMPFMT_UNSIGNED;
    if (sampleWidth == 16) {
        uint16_t bits = 0;
        std::memcpy(&bits, frame, sizeof bits);
        if (isUnsigned)
            return static_cast<int16_t>(static_cast<int32_t>(bits) - 32768);
        return static_cast<int16_t>(bits);
    }
    if (isUnsigned)
        return static_cast<int16_t>((static_cast<int32_t>(frame[0]) - 128) * 256);
    return static_cast<int16_t>(static_cast<int8_t>(frame[0]) * 256);
}

} // namespace dorvu
