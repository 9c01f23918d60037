#pragma once

#include <cstdint>
#include <vector>

#include "sounds/ASound.h"

namespace dorvu {

// A meter of the audio input level. While playing it measures channel 0 of
// each pass's input block; "getamplitude" sends the last measurement, scaled
// by the meter's own distance gain. It adds nothing to the mix.
class Amplitude final : public ASound {
public:
    Amplitude(SoundContext* context, int32_t listenerHandle, const SpatialSettings* settings);

    // Measures this pass's input block; adds nothing to the mix.
    bool produce(PassContext& context, float* mono) override;
    // The last measurement, as "getamplitude" answers it.
    float level() const { return level_; }

    // The level of a block of input samples: the mean is removed, the first
    // half of the block is cut into groups of 10, and the largest mean
    // absolute value of a group, less 10, is scaled by gain / 10000.
    static float measureLevel(const int16_t* samples, int32_t count, float gain);

private:
    float level_ = 0.0f;
    std::vector<int16_t> inputBuffer_;  // one block of input, channel 0
};

} // namespace dorvu
