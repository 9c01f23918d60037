#include "server/SceneRecords.h"

#include <typeinfo>

#include "sounds/Amplitude.h"
#include "sounds/RecordFile.h"
#include "sounds/SampleFile.h"
#include "sounds/Tone.h"
#include "sounds/WhiteNoise.h"
#include "spatial/Attenuation.h"
#include "spatial/Listener.h"

namespace dorvu {

namespace {

const char* kindOf(const ASound& sound)
{
    const std::type_info& type = typeid(sound);
    if (type == typeid(Tone))
        return "tone";
    if (type == typeid(WhiteNoise))
        return "whitenoise";
    if (type == typeid(SampleFile))
        return "sample";
    if (type == typeid(RecordFile))
        return "recordfile";
    if (type == typeid(Amplitude))
        return "amplitude";
    return "sound";
}

} // namespace

ListenerRecord listenerRecord(const Listener& listener)
{
    ListenerRecord r;
    r.handle = listener.handle;
    r.position = listener.position;
    // The listener's own front, -z, turned into the world by the orientation
    // the client last gave it (the inverse of turning a world direction into
    // the listener's frame).
    const Orientation& o = listener.orientation;
    const Orientation toWorld{o.w, -o.x, -o.y, -o.z};
    r.facing = toListenerFrame(toWorld, Vec3{0.0f, 0.0f, -1.0f});
    return r;
}

SoundRecord soundRecord(ASound& sound, const Listener* listener, float level)
{
    SoundRecord r;
    r.handle = sound.handle();
    r.listener = sound.listenerHandle();
    r.kind = kindOf(sound);
    r.playing = sound.isPlaying();
    r.position = sound.position();
    // The gain the next render would apply, from the positions it would use.
    float distance = sound.distance();
    if (!sound.usesFixedDistance() && listener != nullptr)
        distance = pointDistance(listener->smoothedPosition, sound.smoothedPosition());
    const AttenuationParameters& p = sound.attenuation();
    r.gain = attenuatedGain(p, distance);
    r.level = r.playing ? level : 0.0f;
    return r;
}

} // namespace dorvu
