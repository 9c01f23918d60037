#pragma once

#include <cstdint>

#include "sounds/ASound.h"

namespace dorvu {

// A sine tone of settable frequency, full scale at amplitude 1.
class Tone final : public ASound {
public:
    Tone(SoundContext* context, int32_t listenerHandle, const SpatialSettings* settings);

    // Takes effect from the next rendered frame; any value is accepted.
    void setFrequency(float value) { frequency_ = value; }
    float frequency() const { return frequency_; }
    // Frames rendered since creation, modulo 2^32.
    uint32_t frameCounter() const { return frameCounter_; }
    // Moves the waveform to frame n, as if n frames had been rendered.
    void setFrameCounter(uint32_t n) { frameCounter_ = n; }

    // 32768 sin(phase of each frame), continuing from the frame counter.
    bool produce(PassContext& context, float* mono) override;

    // The single-precision phase of frame n. Within the first period it is
    // 2 pi frequency n / sampleRate computed in double precision and rounded;
    // beyond, the whole cycles are taken off in extended precision before the
    // rounding, so the sine stays clean however long the tone plays.
    float phaseOf(uint32_t n) const;

private:
    // Phases of `count` frames from `first` on, all within one run of
    // kPhaseRun frames (see Tone.cpp).
    void fillPhases(uint32_t first, float* phases, int32_t count) const;

    float frequency_ = 1000.0f;
    uint32_t frameCounter_ = 0;
};

} // namespace dorvu
