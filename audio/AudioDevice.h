#pragma once

#include <cstdint>

namespace dorvu {

// The blocking end of an audio output: a device, a file or nothing at all.
// The main loop cannot tell them apart.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Hands `frames` interleaved frames to the output and returns once they
    // are accepted. False when the output has failed for good.
    virtual bool write(const int16_t* samples, int32_t frames) = 0;
};

// The blocking end of an audio input.
class AudioInput {
public:
    virtual ~AudioInput() = default;
    // Reads `frames` interleaved frames, waiting until they are complete.
    // Returns the frames read, or -1 when there is no input.
    virtual int32_t read(int16_t* samples, int32_t frames) = 0;
};

// An output that plays nowhere; paired with the clock it stands in for a
// device that could not be opened.
class NullOutput final : public AudioOutput {
public:
    bool write(const int16_t*, int32_t) override { return true; }
};

// An input that could not be opened: every read reports -1.
class MissingInput final : public AudioInput {
public:
    int32_t read(int16_t*, int32_t) override { return -1; }
};

// An input that delivers silence: every read gives zeros.
class SilentInput final : public AudioInput {
public:
    explicit SilentInput(int32_t channels) : channels_(channels) {}
    int32_t read(int16_t* samples, int32_t frames) override
    {
        for (int32_t i = 0; i < frames * channels_; ++i)
            samples[i] = 0;
        return frames;
    }

private:
    int32_t channels_;
};

} // namespace dorvu
