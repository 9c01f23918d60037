// Binaural rendering with the HRTF set: two channels, the left ear first.
// When the set cannot be read the mode falls back to stereo panning between
// two virtual speakers at 30 degrees to either side.
#include <cstdio>
#include <string>
#include <vector>

#include "spatial/BinauralMixer.h"
#include "spatial/HrtfSet.h"
#include "spatial/MixKernels.h"
#include "spatial/Orientation.h"
#include "spatial/Renderer.h"
#include "spatial/SpatialSettings.h"

namespace dorvu {

namespace {

// The loudest sounds, convolved directly; the others go through the bed.
constexpr int32_t kDirectSounds = 8;

Vec3 directionInListenerFrame(const PanningInput& in)
{
    const Vec3 v{in.soundPosition.x - in.listenerPosition.x,
                 in.soundPosition.y - in.listenerPosition.y,
                 in.soundPosition.z - in.listenerPosition.z};
    return toListenerFrame(in.orientation, v);
}

class HrtfRenderer final : public Renderer {
public:
    HrtfRenderer(std::unique_ptr<HrtfSet> set, int32_t frames)
        : set_(std::move(set)), mixer_(*set_, frames, kDirectSounds),
          voices_(static_cast<size_t>(kSoundSlots)), handles_(static_cast<size_t>(kSoundSlots), 0),
          left_(static_cast<size_t>(frames)), right_(static_cast<size_t>(frames))
    {
    }

    int32_t channels() const override { return 2; }

    void beginBlock() override { mixer_.beginBlock(); }
    bool mixesAtBlockEnd() const override { return true; }

    void add(const SoundPlacement& placement, const float* mono, int32_t frames,
             int32_t*) override
    {
        if (frames != mixer_.frames())
            return;
        const auto slot = static_cast<size_t>(placement.slot);
        if (slot >= voices_.size())
            return;
        // A new handle in a slot is a new sound: it starts from silence.
        if (handles_[slot] != placement.handle) {
            handles_[slot] = placement.handle;
            voices_[slot] = BinauralVoice{};
        }
        const PanningInput& in = placement.panning;
        // Without a listener the sound has no direction and no gain to
        // glide to; a negative distance spreads it, heard from everywhere.
        const float gain = in.hasListener ? placement.gain : 0.0f;
        const Vec3 direction =
            in.hasListener && in.distance >= 0.0f ? directionInListenerFrame(in) : Vec3{};
        mixer_.addSound(placement.handle, voices_[slot], mono, gain, direction);
    }

    void finishBlock(int32_t frames, int32_t* bus) override
    {
        if (frames != mixer_.frames())
            return;
        mixer_.finishBlock(left_.data(), right_.data());
        mixKernels().addPair(left_.data(), right_.data(), frames, bus);
    }

private:
    std::unique_ptr<HrtfSet> set_;
    BinauralMixer mixer_;
    std::vector<BinauralVoice> voices_;
    std::vector<int32_t> handles_;
    std::vector<float> left_, right_;
};

// Stereo panning between two virtual speakers at -30 and +30 degrees, in the
// listener's own frame.
class VirtualStereoRenderer final : public Renderer {
public:
    int32_t channels() const override { return 2; }
    void add(const SoundPlacement& placement, const float* mono, int32_t frames,
             int32_t* bus) override
    {
        PanningInput in = placement.panning;
        in.spatialization = kModeStereo;
        in.directions = kVirtualSpeakers;
        // The listener's lateral angles belong to its real speakers.
        in.directionAngles = virtualAngles_;
        in.speakerCount = 2;
        float gains[2];
        speakerGains(in, 2, gains);
        mixKernels().addStereo(mono, frames, placement.gain, gains, bus);
    }

private:
    static constexpr Vec3 kVirtualSpeakers[2] = {{-0.5f, 0.0f, -0.8660254f},
                                                 {0.5f, 0.0f, -0.8660254f}};
    const double virtualAngles_[2] = {lateralAngle(kVirtualSpeakers[0]),
                                      lateralAngle(kVirtualSpeakers[1])};
};

} // namespace

std::unique_ptr<Renderer> makeHrtfRenderer(const SpatialSettings& settings, int32_t frames)
{
    std::string error;
    auto set = HrtfSet::open(settings.hrtf, settings.srate, error);
    if (!set) {
        std::fprintf(stderr, "ERROR: cannot use the HRTF set \"%s\": %s\n", settings.hrtf.c_str(),
                     error.c_str());
        std::printf("DORVU: no HRTF set: stereo panning between virtual speakers at -30 and +30 "
                    "degrees instead\n");
        return std::make_unique<VirtualStereoRenderer>();
    }
    std::printf("DORVU: HRTF set %s, %d taps at %d Hz\n", settings.hrtf.c_str(), set->length(),
                settings.srate);
    return std::make_unique<HrtfRenderer>(std::move(set), frames);
}

} // namespace dorvu
