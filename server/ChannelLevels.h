#pragma once

#include <cstdint>

namespace dorvu {

// The level of one output channel over one block, 1 being full scale
// (32768).
struct ChannelLevel {
    float peak = 0.0f;
    float rms = 0.0f;
};

// Peak and RMS of each of `channels` interleaved channels in `samples`
// samples of `block` (all channels counted).
void measureChannelLevels(const int16_t* block, int32_t samples, int32_t channels,
                          ChannelLevel* levels);

// The largest magnitude in a block of samples, 1 being full scale.
float blockPeak(const int16_t* block, int32_t samples);

} // namespace dorvu
