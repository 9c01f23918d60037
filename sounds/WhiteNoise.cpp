#include "sounds/WhiteNoise.h"

#include "sounds/SampleConversion.h"

namespace dorvu {

namespace {

// A draw of the shared generator as a full-scale value, -32768..32767.
double noiseValue(SoundContext& db)
{
    return static_cast<double>(static_cast<int32_t>(db.nextNoiseValue()) - 32768);
}

} // namespace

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
    // The gains depend only on state that is fixed while the block renders.
    const BlockGains gains = blockGains();
    const double g = gains.distance;
    int16_t* out = blockBuffer.data();
    if (gains.channels == 1) {
        // One draw per sample: g v, exact in double.
        for (int32_t i = 0; i < blockSize; ++i)
            out[i] = toSample(g * noiseValue(*db));
        return out;
    }
    // One draw per frame, a = g v rounded to single precision; every channel
    // carries that value times its own speaker gain.
    const int channels = gains.channels;
    const int32_t frames = blockSize / channels;
    for (int32_t i = 0; i < frames; ++i) {
        const double a = static_cast<float>(g * noiseValue(*db));
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = toSample(gains.speaker[static_cast<size_t>(c)] * a);
    }
    return out;
}

} // namespace dorvu
