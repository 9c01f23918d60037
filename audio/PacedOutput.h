#pragma once

#include <cstdint>
#include <ctime>
#include <memory>

#include "audio/AudioDevice.h"

namespace dorvu {

// Wraps an output that would accept blocks at once (a file, nothing) and
// returns from each write when a device at `frameRate` would have taken the
// block, so the server keeps the pass rate it has with a sound card.
class PacedOutput final : public AudioOutput {
public:
    PacedOutput(std::unique_ptr<AudioOutput> inner, int32_t frameRate);
    bool write(const int16_t* samples, int32_t frames) override;

private:
    void waitForDeadline(int32_t frames);

    std::unique_ptr<AudioOutput> inner_;
    int32_t frameRate_;
    timespec start_{};
    int64_t framesSinceStart_ = 0;
    bool started_ = false;
};

} // namespace dorvu
