#pragma once

#include <cstdint>
#include <memory>

#include "spatial/SpeakerPanning.h"

namespace dorvu {

class Listener;
struct SpatialSettings;

// Slots of the table's sound list: a renderer that keeps per-sound state
// keeps it in arrays of this many entries.
constexpr int32_t kSoundSlots = 32768;

// What a renderer knows of one sound for one block. All of it is fixed while
// the block renders.
struct SoundPlacement {
    float gain = 0.0f;     // the distance gain of the sound
    PanningInput panning;  // the sound and its listener in space, for direction
    int32_t slot = 0;      // the sound's slot in the table, for per-sound state
    int32_t handle = 0;    // the sound's handle: a new handle in a slot is a new sound
    const Listener* listener = nullptr;  // the sound's listener, or null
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
    // Around the sounds of one pass: a renderer that mixes sounds together
    // before they reach the bus (binaural) adds its result at the end.
    virtual void beginBlock() {}
    // Whether `add` only collects the sound and the bus gets it at
    // finishBlock, so a sound's own share of the bus cannot be seen apart.
    virtual bool mixesAtBlockEnd() const { return false; }
    virtual void finishBlock(int32_t frames, int32_t* bus)
    {
        (void)frames;
        (void)bus;
    }
};

// The renderer of the spatialization mode in `settings`: stereo (2
// channels, square-root law), quad (4 channels, cosine law), hrtf (2
// channels, binaural), array (a channel per speaker, vector base amplitude
// panning), and one unpanned channel for every other mode. `settings` must
// outlive it. Mode hrtf reads its set here and says on the console what it
// uses.
std::unique_ptr<Renderer> makeRenderer(const SpatialSettings& settings, int32_t blockSize);

std::unique_ptr<Renderer> makeArrayRenderer(const SpatialSettings& settings);
std::unique_ptr<Renderer> makeHrtfRenderer(const SpatialSettings& settings, int32_t frames);

} // namespace dorvu
