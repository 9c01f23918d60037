#pragma once

#include <cstdint>
#include <vector>

#include "sounds/ASound.h"

namespace dorvu {

// A meter of the audio input level. While playing it measures channel 0 of
// each pass's input block; "getamplitude" sends the last measurement, scaled
// by the meter's own distance gain. It adds nothing to the mix.
class Amplitude : public ASound {
public:
    Amplitude(SoundContext* db, int32_t listenerHandle, const SpatialSettings* settings);

    const int16_t* render() override;
    int isKilled() override { return killed; }
    int isPlaying() override { return playing; }
    void play() override { playing = 1; }
    void stop() override { playing = 0; }
    void pause() override { playing = 0; }
    void kill() override { killed = 1; }
    void handleMessage(osc::ReceivedMessageArgumentIterator args) override;

    // The level of a block of input samples: the mean is removed, the first
    // half of the block is cut into groups of 10, and the largest mean
    // absolute value of a group, less 10, is scaled by gain / 10000.
    static float measureLevel(const int16_t* samples, int32_t count, float gain);

    int32_t playing = 0;
    int32_t killed = 0;
    int32_t inputChannels;
    float level = 0.0f;
    std::vector<int16_t> inputBuffer;  // one block of input, channel 0
};

} // namespace dorvu
