#include "sounds/WhiteNoise.h"

#include <algorithm>

#include "sounds/SampleConversion.h"

namespace dorvu {

namespace {

// Draws are taken in chunks small enough for a buffer on the stack.
constexpr int32_t kChunk = 64;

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
    const int channels = gains.channels;
    // One draw per frame: with one channel one per sample, with several the
    // same value on every channel of the frame.
    const int32_t frames = blockSize / channels;
    int16_t* out = blockBuffer.data();
    float values[kChunk];
    for (int32_t done = 0; done < frames;) {
        const int32_t count = std::min(kChunk, frames - done);
        for (int32_t i = 0; i < count; ++i)
            values[i] = static_cast<float>(static_cast<int32_t>(db->nextNoiseValue()) - 32768);
        // The sample: g v, or p(c) times g v rounded to single precision.
        writeGeneratorFrames(channels, values, 1.0, count, gains.distance, gains.speaker.data(),
                             out + done * channels);
        done += count;
    }
    return out;
}

} // namespace dorvu
