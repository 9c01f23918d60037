#include "sounds/Amplitude.h"

#include <algorithm>
#include <cstdlib>

#include "audio/AudioStreams.h"
#include "spatial/CommandName.h"

namespace dorvu {

namespace {

constexpr int32_t kGroupSize = 10;
constexpr size_t kReplyBufferSize = 1024;

int32_t inputChannelsOf(SoundContext* db)
{
    const AudioStreams* audio = db->audioStreams();
    return audio != nullptr && audio->inputChannels > 0 ? audio->inputChannels : 1;
}

} // namespace

Amplitude::Amplitude(SoundContext* db_, int32_t listenerHandle_, const SpatialSettings* settings_)
    : ASound(db_, listenerHandle_, settings_), inputChannels(inputChannelsOf(db_))
{
    // The meter's block counts input frames. Its buffer is made here, not at
    // the first measurement, so that no pass allocates.
    blockSize /= inputChannels;
    inputBuffer.resize(static_cast<size_t>(blockSize));
}

void Amplitude::handleMessage(osc::ReceivedMessageArgumentIterator args)
{
    if (!commandIs(args->AsString(), "getamplitude")) {
        ASound::handleMessage(args);
        return;
    }
    char buffer[kReplyBufferSize];
    osc::OutboundPacketStream packet(buffer, sizeof buffer);
    packet << osc::BeginMessage("object") << handle << "amplitude" << level << osc::EndMessage;
    db->sendReply(listenerHandle, packet);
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

const int16_t* Amplitude::render()
{
    smoothPosition();
    if (!isPlaying())
        return nullptr;
    AudioStreams* audio = db->audioStreams();
    if (audio == nullptr || audio->readInputBlock(inputBuffer.data(), blockSize) == -1)
        return nullptr;
    level = measureLevel(inputBuffer.data(), blockSize, distanceGain());
    return nullptr;
}

} // namespace dorvu
