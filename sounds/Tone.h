#pragma once

#include <cstdint>

#include "sounds/ASound.h"

namespace dorvu {

// A sine tone of settable frequency, full scale at amplitude 1.
class Tone : public ASound {
public:
    Tone(SoundContext* db, int32_t listenerHandle, const SpatialSettings* settings);

    const int16_t* render() override;
    int isKilled() override { return killed; }
    int isPlaying() override { return playing; }
    void play() override { playing = 1; }
    void stop() override { playing = 0; }
    void pause() override { playing = 0; }
    void kill() override;
    // "frequency" f, any letter case, then the common vocabulary.
    void handleMessage(osc::ReceivedMessageArgumentIterator args) override;
    virtual void setFrequency(float value) { frequency = value; }

    // The single-precision phase of frame n. Within the first period it is
    // 2 pi frequency n / sampleRate computed in double precision and rounded;
    // beyond, the whole cycles are taken off in extended precision before the
    // rounding, so the sine stays clean however long the tone plays.
    float phaseOf(uint32_t n) const;

    float frequency = 1000.0f;
    int32_t playing = 0;
    int32_t killed = 0;
    uint32_t frameCounter = 0;  // frames rendered since creation

private:
    // Phases of `count` frames from `first` on, all within one run of
    // kPhaseRun frames (see Tone.cpp).
    void fillPhases(uint32_t first, float* phases, int32_t count) const;
};

} // namespace dorvu
