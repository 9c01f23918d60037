#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <osc/OscReceivedElements.h>

#include "sounds/SoundContext.h"
#include "spatial/Attenuation.h"
#include "spatial/SpatialSettings.h"
#include "spatial/SpeakerPanning.h"
#include "spatial/Vec3.h"

namespace dorvu {

class Listener;

// The gains of one rendered block: they depend only on state that is fixed
// while the block renders, so each is evaluated once per block.
struct BlockGains {
    float distance = 0.0f;             // distanceGain
    std::array<float, 4> speaker{};    // speakerGain per output channel
    int channels = 1;                  // channels per frame of the layout
};

// Base of every sound a client can create. It owns the sound's block, knows
// its handle, listener, gain, position and attenuation parameters, and
// interprets the per-object commands common to all kinds.
class ASound {
public:
    // Takes the next sound handle and announces it to the listener's client.
    ASound(SoundContext* db, int32_t listenerHandle, const SpatialSettings* settings);
    virtual ~ASound() = default;
    ASound(const ASound&) = delete;
    ASound& operator=(const ASound&) = delete;

    // One block to add to the mix, or null when the sound adds nothing.
    virtual const int16_t* render();
    virtual int isKilled();
    virtual int isPlaying();
    virtual void setAmplitude(float value);
    virtual void setDistance(float value);
    virtual float getAmplitude();
    virtual void play();
    virtual void stop();
    virtual void pause();
    virtual void kill();
    // `args` stands at the command name. Throws the OSC library's exceptions
    // on a missing or mistyped argument, before anything is stored.
    virtual void handleMessage(osc::ReceivedMessageArgumentIterator args);

    // Glides the rendered position toward the target, once per rendered block.
    void smoothPosition();
    // The amplitude attenuated by the distance to the listener (or the fixed
    // distance) and clamped; stores the distance it computed.
    float distanceGain();
    // The gain of one output channel from the sound's direction as seen from
    // its listener; reads the distance that distanceGain stored.
    float speakerGain(int32_t channel);
    // distanceGain, then speakerGain for every channel of the layout.
    BlockGains blockGains();

    std::vector<int16_t> blockBuffer;
    int32_t blockSize;
    int32_t handle;
    float amplitude = 1.0f;
    float distance = 0.0f;
    bool useFixedDistance = false;
    int32_t sampleRate = 22050;
    const SpatialSettings* settings;
    SoundContext* db;
    int32_t attenuation = 0;
    int32_t listenerHandle;
    Vec3 position;
    Vec3 smoothedPosition;
    float minGain = 0.0f;
    float maxGain = 1.0f;
    float referenceDistance = 0.0f;
    float falloffDistance = 10.0f;
    float falloffFactor = 0.01f;

protected:
    // Sends a reply of the form "object" handle word to the listener's client.
    void sendObjectReply(const char* word);

private:
    float distanceGain(const Listener* listener);
    PanningInput panningInput(const Listener* listener) const;
};

} // namespace dorvu
