#pragma once

#include <cstdint>

#include "sounds/ASound.h"

namespace dorvu {

// A sine tone of settable frequency, full scale at amplitude 1.
class Tone final : public ASound {
public:
    Tone(SoundContext* context, int32_t listenerHandle, const SpatialSettings* settings);

    // Takes effect from the next rendered frame; any value is accepted (zero
    // and values that are not finite give silence).
    void setFrequency(float value) { frequency_ = value; }
    float frequency() const { return frequency_; }
    // Frames rendered since creation, modulo 2^32.
    uint32_t frameCounter() const { return frameCounter_; }
    // Moves the waveform to frame n, as if n frames had been rendered.
    void setFrameCounter(uint32_t n) { frameCounter_ = n; }

    // 32768 sin(2 pi frequency n / sampleRate) for the frames n from the
    // frame counter on.
    bool produce(PassContext& context, float* mono) override;

    // The phase of frame n in cycles, as 64-bit fixed point (2^64 is one
    // cycle): frequency n / rate with the whole cycles taken off, exactly
    // but for the rounding down of the last bit.
    static uint64_t phaseOf(float frequency, uint32_t n, int32_t rate);

private:
    float frequency_ = 1000.0f;
    uint32_t frameCounter_ = 0;
};

} // namespace dorvu
