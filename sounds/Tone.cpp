#include "sounds/Tone.h"

#include <cmath>

#include "sounds/SampleConversion.h"
#include "spatial/CommandName.h"

namespace dorvu {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kFullScale = 32768.0;

} // namespace

Tone::Tone(SoundContext* db_, int32_t listenerHandle_, const SpatialSettings* settings_)
    : ASound(db_, listenerHandle_, settings_)
{
}

void Tone::kill()
{
    stop();
    killed = 1;
}

void Tone::handleMessage(osc::ReceivedMessageArgumentIterator args)
{
    osc::ReceivedMessageArgumentIterator next = args;
    if (commandIs((next++)->AsString(), "frequency"))
        setFrequency(next->AsFloat());
    else
        ASound::handleMessage(args);
}

float Tone::phaseOf(uint32_t n) const
{
    const double phase = 2.0 * kPi * frequency * n / sampleRate;
    if (std::fabs(phase) < kTwoPi)
        return static_cast<float>(phase);
    const double cycles = static_cast<double>(frequency) * n / sampleRate;
    return static_cast<float>(kTwoPi * (cycles - std::trunc(cycles)));
}

const int16_t* Tone::render()
{
    smoothPosition();
    if (!playing)
        return blockBuffer.data();
    const BlockGains gains = blockGains();
    const double g = gains.distance;
    int16_t* out = blockBuffer.data();
    if (gains.channels == 1) {
        for (int32_t i = 0; i < blockSize; ++i) {
            const float s = static_cast<float>(std::sin(static_cast<double>(phaseOf(frameCounter++))));
            out[i] = toSample(g * (s * kFullScale));
        }
        return out;
    }
    const int channels = gains.channels;
    const int32_t frames = blockSize / channels;
    for (int32_t i = 0; i < frames; ++i) {
        const float s = static_cast<float>(std::sin(static_cast<double>(phaseOf(frameCounter++))));
        const float a = static_cast<float>(g * s * kFullScale);
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = toSample(gains.speaker[static_cast<size_t>(c)] * a);
    }
    return out;
}

} // namespace dorvu
