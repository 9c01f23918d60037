#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/AudioDevice.h"

namespace dorvu {

class PortAudioSession;

// Blocking streams of signed 16-bit samples on the default devices of the
// ALSA host API. Each returns null and sets `error` when it cannot be opened.
std::unique_ptr<AudioInput> openPortAudioInput(int32_t channels, int32_t sampleRate,
                                               std::string& error);
std::unique_ptr<AudioOutput> openPortAudioOutput(int32_t channels, int32_t sampleRate,
                                                 std::string& error);

// Output blocks that PortAudio reported as underflowed (written all the same).
uint64_t portAudioUnderflowCount();

} // namespace dorvu
