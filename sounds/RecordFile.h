#pragma once

#include <cstdint>

#include "sounds/ASound.h"

namespace dorvu {

// Records the audio input to an AIFF file. (Being built.)
class RecordFile : public ASound {
public:
    RecordFile(SoundContext* db, int32_t listenerHandle, const SpatialSettings* settings,
               const char* name);
    int isKilled() override { return killed; }
    void kill() override { killed = 1; }
    int32_t killed = 0;
};

} // namespace dorvu
