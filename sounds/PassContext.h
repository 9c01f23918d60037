#pragma once

#include <cstdint>

namespace dorvu {

class AudioStreams;
class Listener;
class NoiseGenerator;

// What a sound's render may use in one pass, handed to it by the mix
// instead of the sound calling back into the table. The pass-wide part is
// set once per pass; `listener` and `distanceGain` for each sound in turn.
struct PassContext {
    int32_t frames = 0;                   // output frames per block
    AudioStreams* audio = nullptr;        // the audio input of this pass, or null
    NoiseGenerator* noise = nullptr;      // the one generator every white noise draws from
    const Listener* listener = nullptr;   // the sound's listener, or null when it has none
    float distanceGain = 0.0f;            // the sound's distance gain for this block
};

} // namespace dorvu
