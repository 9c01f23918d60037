// Vector base amplitude panning over every configured speaker: one output
// channel per speaker, in the order of the configuration lines.
#include <algorithm>
#include <array>

#include "spatial/Listener.h"
#include "spatial/MixKernels.h"
#include "spatial/Orientation.h"
#include "spatial/Renderer.h"
#include "spatial/SpatialSettings.h"
#include "spatial/Vbap.h"

namespace dorvu {

namespace {

class ArrayRenderer final : public Renderer {
public:
    explicit ArrayRenderer(const SpatialSettings& settings)
        : channels_(channelsFor(settings))
    {
    }

    int32_t channels() const override { return channels_; }

    void add(const SoundPlacement& placement, const float* mono, int32_t frames,
             int32_t* bus) override
    {
        std::array<float, kMaxSpeakers> gains{};
        const PanningInput& in = placement.panning;
        if (placement.listener != nullptr && placement.listener->arrayLayout() != nullptr) {
            const Vec3 v{in.soundPosition.x - in.listenerPosition.x,
                         in.soundPosition.y - in.listenerPosition.y,
                         in.soundPosition.z - in.listenerPosition.z};
            placement.listener->arrayLayout()->gains(toListenerFrame(in.orientation, v),
                                                     gains.data());
        }
        // A negative distance spreads the sound over every speaker, as in
        // the other panned modes.
        if (in.distance < 0.0f) {
            const float spread = -in.distance;
            for (int32_t c = 0; c < channels_; ++c) {
                float& g = gains[static_cast<size_t>(c)];
                g = g + (1.0f - g) * spread;
            }
        }
        mixKernels().addChannels(mono, frames, placement.gain, gains.data(), channels_, bus);
    }

private:
    int32_t channels_;
};

} // namespace

std::unique_ptr<Renderer> makeArrayRenderer(const SpatialSettings& settings)
{
    return std::make_unique<ArrayRenderer>(settings);
}

} // namespace dorvu
