#pragma once

#include <cstdint>

#include "sounds/ASound.h"

namespace dorvu {

// Full-scale white noise. All white noises draw from the one generator of
// the pass, in the order in which they render.
class WhiteNoise final : public ASound {
public:
    WhiteNoise(SoundContext* context, int32_t listenerHandle, const SpatialSettings* settings);

    // One draw per frame: with several channels every channel of a frame
    // carries the same value, each scaled by its own speaker gain.
    bool produce(PassContext& context, float* mono) override;
};

} // namespace dorvu
