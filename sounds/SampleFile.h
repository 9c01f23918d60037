#pragma once

#include <cstdint>

#include "sounds/ASound.h"

namespace dorvu {

// Plays an audio file streamed from disk. (Being built.)
class SampleFile : public ASound {
public:
    SampleFile(SoundContext* db, int32_t listenerHandle, const SpatialSettings* settings,
               const char* name);
    int isKilled() override { return killed; }
    void kill() override { killed = 1; }
    int32_t killed = 0;
};

} // namespace dorvu
