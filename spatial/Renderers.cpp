// The renderers of the spatialization modes, and the choice among them.
#include <array>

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

// Two or four channels, each with the speaker gain of its loudspeaker for
// the sound's direction from its listener, evaluated once per block.
class PannedRenderer final : public Renderer {
public:
    explicit PannedRenderer(int32_t channelCount) : channels_(channelCount) {}

    int32_t channels() const override { return channels_; }
    void add(const SoundPlacement& placement, const float* mono, int32_t frames,
             int32_t* bus) override
    {
        std::array<float, 4> gains{};
        speakerGains(placement.panning, channels_, gains.data());
        if (channels_ == 2)
            mixKernels().addStereo(mono, frames, placement.gain, gains.data(), bus);
        else
            mixKernels().addQuad(mono, frames, placement.gain, gains.data(), bus);
    }

private:
    int32_t channels_;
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
