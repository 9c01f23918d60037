/*
 * Measures the peak and RMS of 16-bit samples, with 32768 as 1.0: per channel over an interleaved
 * block, or as a single peak over a plain block.
 */
#include "server/ChannelLevels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace dorvu {

namespace {

constexpr double kFullScale = 32768.0;

} // namespace

void measureChannelLevels(const int16_t* block, int32_t samples, int32_t channels,
                          ChannelLevel* levels)
{
    // A trailing partial frame is ignored: 1025 stereo samples give 512 frames. With zero or
    // negative channels nothing is written.
    const int32_t frames = channels > 0 ? samples / channels : 0;
    for (int32_t c = 0; c < channels; ++c) {
        int32_t peak = 0;
        double squares = 0.0;
        for (int32_t f = 0; f < frames; ++f) {
            const int32_t s = block[f * channels + c];
            // The abs is taken in int32, so -32768 gives a peak of exactly 1.0.
            peak = std::max(peak, std::abs(s));
            squares += static_cast<double>(s) * s;
        }
        levels[c].peak = static_cast<float>(peak / kFullScale);
        levels[c].rms =
            frames > 0 ? static_cast<float>(std::sqrt(squares / frames) / kFullScale) : 0.0f;
    }
}

float blockPeak(const int16_t* block, int32_t samples)
{
    int32_t peak = 0;
    for (int32_t s = 0; s < samples; ++s)
        peak = std::max(peak, std::abs(static_cast<int32_t>(block[s])));
    return static_cast<float>(peak / kFullScale);
}

} // namespace dorvu
