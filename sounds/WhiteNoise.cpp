#include "sounds/WhiteNoise.h"

#include "sounds/SampleConversion.h"

namespace dorvu {

WhiteNoise::WhiteNoise(SoundContext* db_, int32_t listenerHandle_, const SpatialSettings* settings_)
    : ASound(db_, listenerHandle_, settings_)
{
}

void WhiteNoise::kill()
{
    stop();
    killed = 1;
}

const int16_t* WhiteNoise::render()
{
    smoothPosition();
    if (!playing)
        return blockBuffer.data();
    const BlockGains gains = blockGains();
    const float g = gains.distance;
    int16_t* out = blockBuffer.data();
    if (gains.channels == 1) {
        for (int32_t i = 0; i < blockSize; ++i) {
            const auto v = static_cast<int32_t>(db->nextNoiseValue()) - 32768;
            out[i] = toSample(g * static_cast<float>(v));
        }
        return out;
    }
    // Every channel of a frame carries the same noise value.
    const int channels = gains.channels;
    const int32_t frames = blockSize / channels;
    for (int32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int32_t>(db->nextNoiseValue()) - 32768;
        const float a = g * static_cast<float>(v);
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = toSample(gains.speaker[static_cast<size_t>(c)] * a);
    }
    return out;
}

} // namespace dorvu
