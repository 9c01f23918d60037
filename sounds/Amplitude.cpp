#include "sounds/Amplitude.h"

#include <algorithm>
#include <cstdlib>

#include "audio/AudioStreams.h"

namespace dorvu {

namespace {

constexpr int32_t kGroupSize = 10;

int32_t inputChannelsOf(SoundContext* db)
{
    const AudioStreams* audio = db->audioStreams();
    return audio != nullptr && audio->inputChannels > 0 ? audio->inputChannels : 1;
}

} // namespace

Amplitude::Amplitude(SoundContext* context, int32_t listenerHandle,
                     const SpatialSettings* settings)
    : ASound(context, listenerHandle, settings)
{
    // The meter's block counts input frames. Its buffer is made here, not at
    // the first measurement, so that no pass allocates.
    blockSize_ /= inputChannelsOf(context);
    inputBuffer_.resize(static_cast<size_t>(blockSize_));
}

float Amplitude::measureLevel(const int16_t* samples, int32_t count, float gain)
{
    const int32_t n = count / 2;
    if (n <= 0)
        return static_cast<float>(static_cast<double>(gain) * -kGroupSize / 10000.0);
    int32_t sum = 0;
    for (int32_t i = 0; i < n; ++i)
        sum += samples[i];
    const int32_t mean = sum / n;
    int32_t peak = 0;
    for (int32_t start = 0; start < n; start += kGroupSize) {
        const int32_t end = std::min(start + kGroupSize, n);
        int32_t groupSum = 0;
        // The difference is kept whole: a 16-bit store would wrap a sample
        // near full scale with an offset into a wrong level.
        for (int32_t i = start; i < end; ++i)
            groupSum += std::abs(static_cast<int32_t>(samples[i]) - mean);
        peak = std::max(peak, groupSum / kGroupSize);
    }
    return static_cast<float>(static_cast<double>(gain) * (peak - kGroupSize) / 10000.0);
}

bool Amplitude::produce(PassContext& context, float*)
{
    AudioStreams* audio = context.audio;
    if (audio != nullptr && audio->readInputBlock(inputBuffer_.data(), blockSize_) != -1)
        level_ = measureLevel(inputBuffer_.data(), blockSize_, context.distanceGain);
    return false;
}

} // namespace dorvu
