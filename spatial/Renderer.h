#pragma once

#include <cstdint>
#include <memory>

#include "spatial/SpeakerPanning.h"

namespace dorvu {

struct SpatialSettings;

// What a renderer knows of one sound for one block. All of it is fixed while
// the block renders.
struct SoundPlacement {
    float gain = 0.0f;     // the distance gain of the sound
    PanningInput panning;  // the sound and its listener in space, for direction
    int32_t slot = 0;      // the sound's slot in the table, for per-sound state
    int32_t handle = 0;    // the sound's handle: a new handle in a slot is a new sound
};

// One spatialization mode: turns a sound's mono block and placement into
// its output channels and adds them into the pass's 32-bit mix bus
// (frames x channels values, interleaved, channel 0 first). Each channel's
// contribution is truncated toward zero and saturated to 16 bits before it
// joins the sum.
class Renderer {
public:
    virtual ~Renderer() = default;
    // Output channels per frame.
    virtual int32_t channels() const = 0;
    virtual void add(const SoundPlacement& placement, const float* mono, int32_t frames,
                     int32_t* bus) = 0;
};

// The renderer of the spatialization mode in `settings`: stereo (2
// channels, square-root law), quad (4 channels, cosine law), and one
// unpanned channel for every other mode. `settings` must outlive it.
std::unique_ptr<Renderer> makeRenderer(const SpatialSettings& settings);

} // namespace dorvu
