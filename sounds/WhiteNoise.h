#pragma once

#include <cstdint>

#include "sounds/ASound.h"

namespace dorvu {

// Full-scale white noise. All white noises draw from the one generator of
// their context, in the order in which they render.
class WhiteNoise : public ASound {
public:
    WhiteNoise(SoundContext* db, int32_t listenerHandle, const SpatialSettings* settings);

    const int16_t* render() override;
    int isKilled() override { return killed; }
    int isPlaying() override { return playing; }
    void play() override { playing = 1; }
    void stop() override { playing = 0; }
    void pause() override { playing = 0; }
    void kill() override;

    int32_t playing = 0;
    int32_t killed = 0;
};

} // namespace dorvu
