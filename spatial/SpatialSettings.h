#pragma once

#include <array>
#include <cstdint>

#include "spatial/Vec3.h"

namespace dorvu {

// Spatialization modes, as the "spatialization" configuration key sets them.
enum SpatializationMode : int32_t {
    kModeNone = 0,
    kModeBinaural = 1,
    kModeStereo = 2,
    kModeQuad = 3,
    kModeVbap = 4,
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
};

// Channels per frame of a rendered block: 2 in stereo, 4 in quad, else 1.
inline int channelsForMode(int32_t spatialization)
{
    if (spatialization == kModeStereo)
        return 2;
    if (spatialization == kModeQuad)
        return 4;
    return 1;
}

} // namespace dorvu
