/*
 * Base sound behaviour: the constructor takes a handle from the context and announces it, the
 * state methods flip the playing and killed flags around the subclass hooks, and the setters store
 * attenuation parameters. Each pass, the renderer calls smoothPosition, then distanceGain, then
 * panningInput. distanceGain caches the gain and recomputes it only when the distance or the
 * parameters change.
 */
#include "sounds/ASound.h"

#include <cstring>

#include "spatial/Listener.h"

namespace dorvu {

ASound::ASound(SoundContext* context, int32_t listenerHandle, const SpatialSettings* settings)
    : blockSize_(context->blockSize()), context_(context), settings_(settings),
      handle_(context->takeSoundHandle()), listenerHandle_(listenerHandle)
{
    context_->soundCreated(listenerHandle_, handle_);
}

void ASound::play()
{
    // A kind can refuse to start; then the playing flag keeps its old value.
    if (startPlaying())
        playing_ = true;
}

void ASound::stop()
{
    playing_ = false;
    onStop();
}

void ASound::pause()
{
    playing_ = false;
}

void ASound::kill()
{
    stop();
    // stop runs first so the kind's stop hook fires before its kill hook.
    killed_ = true;
    onKill();
}

void ASound::setDistance(float value)
{
    distance_ = value;
    useFixedDistance_ = true;
}

void ASound::setAttenuation(int32_t model)
{
    if (model >= 0 && model <= 5)
        attenuation_.attenuation = model;
}

void ASound::smoothPosition()
{
    smoothToward(smoothedPosition_, position_, settings_->soundfilter);
}

float ASound::distanceGain(const Listener* listener)
{
    // A sound whose listener is gone keeps the last distance it had.
    if (!useFixedDistance_ && listener != nullptr)
        distance_ = pointDistance(listener->smoothedPosition, smoothedPosition_);
    static_assert(sizeof(AttenuationParameters) == 7 * 4, "the parameters have no padding");
    // Compares raw bytes, which is why the parameters must have no padding; a NaN distance
    // therefore still matches itself and skips recomputation.
    if (!gainKnown_ || std::memcmp(&gainDistance_, &distance_, sizeof distance_) != 0 ||
        std::memcmp(&gainParameters_, &attenuation_, sizeof attenuation_) != 0) {
        gain_ = attenuatedGain(attenuation_, distance_);
        gainParameters_ = attenuation_;
        gainDistance_ = distance_;
        gainKnown_ = true;
    }
    return gain_;
}

PanningInput ASound::panningInput(const Listener* listener) const
{
    PanningInput in;
    in.spatialization = settings_->spatialization;
    in.speakerCount = settings_->speakerCount;
    in.soundPosition = smoothedPosition_;
    in.distance = distance_;
    // Without a listener, hasListener and the direction fields keep their defaults.
    if (listener != nullptr) {
        in.hasListener = true;
        in.directions = listener->directions.data();
        in.directionAngles = listener->directionAngles.data();
        in.listenerPosition = listener->smoothedPosition;
        in.orientation = listener->smoothedOrientation;
    }
    return in;
}

} // namespace dorvu
