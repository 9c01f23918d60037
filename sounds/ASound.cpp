#include "sounds/ASound.h"

#include <cstdio>

#include "spatial/CommandName.h"
#include "spatial/Listener.h"
#include "spatial/SpeakerPanning.h"

namespace dorvu {

namespace {

constexpr size_t kReplyBufferSize = 1024;

} // namespace

ASound::ASound(SoundContext* db_, int32_t listenerHandle_, const SpatialSettings* settings_)
    : blockSize(db_->blockSize()), handle(db_->takeSoundHandle()), settings(settings_), db(db_),
      listenerHandle(listenerHandle_)
{
    blockBuffer.resize(static_cast<size_t>(blockSize));
    char buffer[kReplyBufferSize];
    osc::OutboundPacketStream packet(buffer, sizeof buffer);
    packet << osc::BeginMessage("client") << "handle" << handle << osc::EndMessage;
    db->sendReply(listenerHandle, packet);
}

const int16_t* ASound::render()
{
    return blockBuffer.data();
}

int ASound::isKilled()
{
    return 1;
}

int ASound::isPlaying()
{
    return 0;
}

void ASound::setAmplitude(float value)
{
    amplitude = value;
}

void ASound::setDistance(float value)
{
    distance = value;
    useFixedDistance = true;
}

float ASound::getAmplitude()
{
    return amplitude;
}

void ASound::play()
{
    std::printf("play message not implemented\n");
}

void ASound::stop() {}

void ASound::pause() {}

void ASound::kill() {}

void ASound::handleMessage(osc::ReceivedMessageArgumentIterator args)
{
    const char* command = (args++)->AsString();
    // Each setter reads its value before it stores anything, so a missing or
    // mistyped argument leaves the sound as it was.
    struct FloatField {
        const char* name;
        float ASound::*field;
    };
    static const FloatField floatFields[] = {
        {"minGain", &ASound::minGain},
        {"maxGain", &ASound::maxGain},
        {"referenceDistance", &ASound::referenceDistance},
        {"falloffDistance", &ASound::falloffDistance},
        {"falloffFactor", &ASound::falloffFactor},
    };
    if (commandIs(command, "play")) {
        play();
    } else if (commandIs(command, "stop")) {
        stop();
    } else if (commandIs(command, "pause")) {
        pause();
    } else if (commandIs(command, "kill")) {
        kill();
    } else if (commandIs(command, "amplitude")) {
        setAmplitude(args->AsFloat());
    } else if (commandIs(command, "distance")) {
        setDistance(args->AsFloat());
    } else if (commandIs(command, "position")) {
        const float x = (args++)->AsFloat();
        const float y = (args++)->AsFloat();
        const float z = (args++)->AsFloat();
        position = Vec3{x, y, z};
    } else if (commandIs(command, "attenuation")) {
        const int32_t model = args->AsInt32();
        if (model >= 0 && model <= 5)
            attenuation = model;
    } else {
        for (const FloatField& f : floatFields) {
            if (commandIs(command, f.name)) {
                this->*f.field = args->AsFloat();
                return;
            }
        }
        std::printf("sound %d got unrecognized message \"%s\"\n", handle, command);
    }
}

void ASound::smoothPosition()
{
    smoothToward(smoothedPosition, position, settings->soundfilter);
}

float ASound::distanceGain()
{
    return distanceGain(db->findListener(listenerHandle));
}

float ASound::distanceGain(const Listener* listener)
{
    // A sound whose listener is gone keeps the last distance it had.
    if (!useFixedDistance && listener != nullptr)
        distance = pointDistance(listener->smoothedPosition, smoothedPosition);
    AttenuationParameters p;
    p.amplitude = amplitude;
    p.referenceDistance = referenceDistance;
    p.falloffDistance = falloffDistance;
    p.falloffFactor = falloffFactor;
    p.minGain = minGain;
    p.maxGain = maxGain;
    p.attenuation = attenuation;
    return attenuatedGain(p, distance);
}

PanningInput ASound::panningInput(const Listener* listener) const
{
    PanningInput in;
    in.spatialization = settings->spatialization;
    in.speakerCount = settings->speakerCount;
    in.soundPosition = smoothedPosition;
    in.distance = distance;
    if (listener != nullptr) {
        in.hasListener = true;
        in.directions = listener->directions.data();
        in.listenerPosition = listener->smoothedPosition;
    }
    return in;
}

float ASound::speakerGain(int32_t channel)
{
    return dorvu::speakerGain(panningInput(db->findListener(listenerHandle)), channel);
}

BlockGains ASound::blockGains()
{
    BlockGains gains;
    gains.channels = channelsForMode(settings->spatialization);
    // One lookup of the listener serves the distance and every channel.
    const Listener* listener = db->findListener(listenerHandle);
    gains.distance = distanceGain(listener);
    if (gains.channels > 1) {
        const PanningInput in = panningInput(listener);
        for (int c = 0; c < gains.channels; ++c)
            gains.speaker[static_cast<size_t>(c)] = dorvu::speakerGain(in, c);
    }
    return gains;
}

void ASound::sendObjectReply(const char* word)
{
    char buffer[kReplyBufferSize];
    osc::OutboundPacketStream packet(buffer, sizeof buffer);
    packet << osc::BeginMessage("object") << handle << word << osc::EndMessage;
    db->sendReply(listenerHandle, packet);
}

} // namespace dorvu
