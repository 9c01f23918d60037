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
    void handleMessage(osc::ReceivedMessageArgumentIterator args) override;
    virtual void setFrequency(float value) { frequency = value; }

    // The single-precision phase of frame n: 2 pi frequency n / sampleRate,
    // reduced to one period in double precision before it is rounded, so the
    // sine stays clean however long it plays.
    float phaseOf(uint32_t n) const;

    float frequency = 1000.0f;
    int32_t playing = 0;
    int32_t killed = 0;
    uint32_t frameCounter = 0;  // frames rendered since creation
};

} // namespace dorvu
