#pragma once

#include <cstdint>

#include "sounds/PassContext.h"
#include "sounds/SoundContext.h"
#include "spatial/Attenuation.h"
#include "spatial/SpatialSettings.h"
#include "spatial/SpeakerPanning.h"
#include "spatial/Vec3.h"

namespace dorvu {

class Listener;

// Base of every sound a client can create: a source that, while it plays,
// produces one mono block per pass (or consumes the audio input and adds
// nothing). It holds what all kinds share: the handle, the listener, the
// gain, the position and the attenuation parameters, and the play, stop,
// pause and kill states, written once here for every kind.
class ASound {
public:
    // Takes the next sound handle and announces it to the listener's client.
    ASound(SoundContext* context, int32_t listenerHandle, const SpatialSettings* settings);
    virtual ~ASound() = default;
    ASound(const ASound&) = delete;
    ASound& operator=(const ASound&) = delete;

    // The states, the same for every kind: "stop" and "pause" both end
    // playing (a kind adds what stopping means for it, such as a rewind);
    // "kill" stops and marks the sound for removal.
    void play();
    void stop();
    void pause();
    void kill();
    bool isPlaying() const { return playing_ && readyToRender(); }
    bool isKilled() const { return killed_; }

    // The commands every kind takes.
    void setAmplitude(float value) { attenuation_.amplitude = value; }
    // A fixed distance, kept from then on; negative spreads the sound.
    void setDistance(float value);
    void setPosition(const Vec3& target) { position_ = target; }
    // Models 0 to 5; any other value is ignored.
    void setAttenuation(int32_t model);
    void setMinGain(float value) { attenuation_.minGain = value; }
    void setMaxGain(float value) { attenuation_.maxGain = value; }
    void setReferenceDistance(float value) { attenuation_.referenceDistance = value; }
    void setFalloffDistance(float value) { attenuation_.falloffDistance = value; }
    void setFalloffFactor(float value) { attenuation_.falloffFactor = value; }
    // The rate the sound renders at; the creator sets it after construction.
    void setSampleRate(int32_t rate) { sampleRate_ = rate; }

    int32_t handle() const { return handle_; }
    int32_t listenerHandle() const { return listenerHandle_; }
    int32_t sampleRate() const { return sampleRate_; }
    float getAmplitude() const { return attenuation_.amplitude; }
    const AttenuationParameters& attenuation() const { return attenuation_; }
    float distance() const { return distance_; }
    bool usesFixedDistance() const { return useFixedDistance_; }
    const Vec3& position() const { return position_; }
    const Vec3& smoothedPosition() const { return smoothedPosition_; }

    // Rendering, in this order once per pass for a playing sound.
    // Glides the rendered position toward the target.
    void smoothPosition();
    // The amplitude attenuated by the distance to `listener` (or the fixed
    // distance) and clamped; stores the distance it computed. Without a
    // listener the last distance is kept.
    float distanceGain(const Listener* listener);
    // Where the sound lies as seen from `listener`, for the renderer.
    PanningInput panningInput(const Listener* listener) const;
    // Fills `mono` with `context.frames` values and returns true, or returns
    // false when the sound adds nothing to the mix in this pass.
    virtual bool produce(PassContext& context, float* mono) = 0;

protected:
    // What a kind adds to the shared states. "play" on a kind whose
    // startPlaying returns false leaves it as it is.
    virtual bool startPlaying() { return true; }
    virtual void onStop() {}
    virtual void onKill() {}
    // A playing sound renders only while this holds (an open file, say).
    virtual bool readyToRender() const { return true; }
    void setPlaying(bool playing) { playing_ = playing; }
    bool playingFlag() const { return playing_; }

    SoundContext* context() const { return context_; }
    const SpatialSettings* settings() const { return settings_; }
    // Samples per block, all channels counted; a kind that counts input
    // frames reduces it.
    int32_t blockSize_;

private:
    SoundContext* context_;
    const SpatialSettings* settings_;
    int32_t handle_;
    int32_t listenerHandle_;
    int32_t sampleRate_ = 22050;
    AttenuationParameters attenuation_;
    float distance_ = 0.0f;
    bool useFixedDistance_ = false;
    // The distance gain of the latest block and what it came from: the same
    // while neither the sound nor its listener moves nor a parameter changes.
    AttenuationParameters gainParameters_;
    float gainDistance_ = 0.0f;
    float gain_ = 0.0f;
    bool gainKnown_ = false;
    Vec3 position_;
    Vec3 smoothedPosition_;
    bool playing_ = false;
    bool killed_ = false;
};

} // namespace dorvu
