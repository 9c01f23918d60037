#pragma once

#include <cstdint>

#include "spatial/Vec3.h"

namespace dorvu {

class ASound;
class Listener;
class dorvuDB;

// What a "scene" push tells about one listener.
struct ListenerRecord {
    int32_t handle = 0;
    Vec3 position;   // where the client last placed it
    Vec3 facing;     // unit vector of the direction the client last turned it to
};

// What a "scene" push tells about one sound.
struct SoundRecord {
    int32_t handle = 0;
    int32_t listener = 0;
    const char* kind = "";  // the word of the command that created it
    int32_t playing = 0;
    Vec3 position;          // where the client last placed it
    float gain = 0.0f;      // distance gain
    float level = 0.0f;     // peak of its last rendered block, 1 = full scale
};

// The one place that reads the table's objects for the pushes.
ListenerRecord listenerRecord(const Listener& listener);
// `listener` is the sound's listener, or null when it has none.
SoundRecord soundRecord(ASound& sound, const Listener* listener, float level);

} // namespace dorvu
