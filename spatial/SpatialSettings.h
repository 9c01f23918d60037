#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "spatial/Vec3.h"

namespace dorvu {

// Spatialization modes, as the "spatialization" configuration key sets them.
enum SpatializationMode : int32_t {
    kModeNone = 0,
    kModeBinaural = 1,
    kModeStereo = 2,
    kModeQuad = 3,
    kModeVbap = 4,
    kModeHrtf = 5,   // binaural with measured head-related responses
    kModeArray = 6,  // vector base amplitude panning over every speaker
};

constexpr int kMaxSpeakers = 16;

// One configured loudspeaker. Its position stays as configured for the whole
// run; every listener keeps its own directions toward the speakers.
struct Speaker {
    Vec3 position;
};

// The settings that listeners and the renders read. The server's settings
// record extends this one with what only the server needs.
struct SpatialSettings {
    int32_t spatialization = kModeNone;
    std::array<Speaker, kMaxSpeakers> speakers{};
    int32_t speakerCount = 0;
    float listenerfilter = 0.2f;
    float soundfilter = 0.2f;
    int32_t srate = 22050;  // output sample rate
    std::string hrtf = "/usr/share/libmysofa/default.sofa";  // the HRTF set of mode hrtf
};

// Channels per frame of a rendered block: 2 in stereo and hrtf, 4 in quad,
// else 1. Mode array has one per speaker: see channelsFor.
inline int channelsForMode(int32_t spatialization)
{
    if (spatialization == kModeStereo || spatialization == kModeHrtf)
        return 2;
    if (spatialization == kModeQuad)
        return 4;
    return 1;
}

// Channels per frame of the settings' mode; in mode array one per configured
// speaker (at least one).
inline int channelsFor(const SpatialSettings& settings)
{
    if (settings.spatialization == kModeArray)
        return settings.speakerCount > 1 ? settings.speakerCount : 1;
    return channelsForMode(settings.spatialization);
}

} // namespace dorvu
