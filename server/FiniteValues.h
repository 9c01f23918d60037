#pragma once

#include <cstdint>
#include <initializer_list>

namespace dorvu {

// A value that is not finite would stay in the object for good: one NaN
// position leaves the smoothed position at NaN forever, and the sound is
// silent from then on. So every command that stores numbers checks them
// first, and refuses the whole command when one is not finite:
//   "WARNING: sound 3 refused "position": a value is not finite; it keeps its last values"
// `object` is "sound" or "listener" with its handle, or "dorvuServer" with
// the handle -1, which is not shown.
// Returns true when all values are finite.
bool finiteOrRefused(const char* object, int32_t handle, const char* command,
                     std::initializer_list<float> values);

} // namespace dorvu
