// The renderers of the spatialization modes, and the choice among them.
#include <array>
#include <cstring>
#include <vector>

#include "spatial/MixKernels.h"
#include "spatial/Renderer.h"
#include "spatial/SpatialSettings.h"

namespace dorvu {

namespace {

// One output channel: the gained mono value, no speaker gains.
class MonoRenderer final : public Renderer {
public:
    int32_t channels() const override { return 1; }
    void add(const SoundPlacement& placement, const float* mono, int32_t frames,
             int32_t* bus) override
    {
        mixKernels().addMono(mono, frames, placement.gain, bus);
    }
};

// What the speaker gains of a sound depend on besides the renderer's mode
// and speakers (fixed while it runs): the listener's directions toward its
// speakers follow from its position alone. Laid out without padding, so
// that equal bytes mean equal inputs.
struct PanningKey {
    Orientation orientation;
    Vec3 listenerPosition;
    Vec3 soundPosition;
    float distance = 0.0f;
    int32_t hasListener = 0;
};
static_assert(sizeof(PanningKey) == sizeof(Orientation) + 6 * sizeof(float) + 8,
              "a panning key has no padding");

PanningKey panningKey(const PanningInput& in)
{
    PanningKey key;
    key.orientation = in.orientation;
    key.listenerPosition = in.listenerPosition;
    key.soundPosition = in.soundPosition;
    key.distance = in.distance;
    key.hasListener = in.hasListener ? 1 : 0;
    return key;
}

// Two or four channels, each with the speaker gain of its loudspeaker for
// the sound's direction from its listener, evaluated once per block; and
// only when the sound, its listener or its distance changed since the
// sound's last block.
class PannedRenderer final : public Renderer {
public:
    explicit PannedRenderer(int32_t channelCount)
        : channels_(channelCount), keys_(kSoundSlots), gains_(kSoundSlots), known_(kSoundSlots)
    {
    }

    int32_t channels() const override { return channels_; }
    void add(const SoundPlacement& placement, const float* mono, int32_t frames,
             int32_t* bus) override
    {
        const auto slot = static_cast<size_t>(placement.slot);
        const PanningKey key = panningKey(placement.panning);
        std::array<float, 4>& gains = gains_[slot];
        if (known_[slot] == 0 || std::memcmp(&key, &keys_[slot], sizeof key) != 0) {
            speakerGains(placement.panning, channels_, gains.data());
            keys_[slot] = key;
            known_[slot] = 1;
        }
        if (channels_ == 2)
            mixKernels().addStereo(mono, frames, placement.gain, gains.data(), bus);
        else
            mixKernels().addQuad(mono, frames, placement.gain, gains.data(), bus);
    }

private:
    int32_t channels_;
    // Per slot: the inputs of the latest gains and the gains.
    std::vector<PanningKey> keys_;
    std::vector<std::array<float, 4>> gains_;
    std::vector<uint8_t> known_;
};

} // namespace

std::unique_ptr<Renderer> makeRenderer(const SpatialSettings& settings, int32_t blockSize)
{
    switch (settings.spatialization) {
    case kModeHrtf:
        return makeHrtfRenderer(settings, blockSize / 2);
    case kModeArray:
        return makeArrayRenderer(settings);
    case kModeStereo:
        return std::make_unique<PannedRenderer>(2);
    case kModeQuad:
        return std::make_unique<PannedRenderer>(4);
    default:
        return std::make_unique<MonoRenderer>();
    }
}

} // namespace dorvu
