#pragma once

#include <cstdint>
#include <vector>

#include "audio/AudioDevice.h"

namespace dorvu::test {

// An output that keeps every sample written to it, in order.
class CaptureOutput final : public AudioOutput {
public:
    bool write(const int16_t* samples, int32_t frames) override
    {
        samples_.insert(samples_.end(), samples, samples + frames * channels);
        ++blocks;
        return true;
    }

    // The samples of block `index` (0 = the first written).
    std::vector<int16_t> block(size_t index, size_t blockSize) const
    {
        return {samples_.begin() + static_cast<long>(index * blockSize),
                samples_.begin() + static_cast<long>((index + 1) * blockSize)};
    }
    std::vector<int16_t> lastBlock(size_t blockSize) const { return block(blocks - 1, blockSize); }
    const std::vector<int16_t>& samples() const { return samples_; }
    void reserve(size_t n) { samples_.reserve(n); }

    int32_t channels = 1;
    size_t blocks = 0;

private:
    std::vector<int16_t> samples_;
};

// An input that plays a fixed list of samples over and over and counts the
// reads it was asked for.
class ScriptedInput final : public AudioInput {
public:
    ScriptedInput(std::vector<int16_t> samples, int32_t channels)
        : samples_(std::move(samples)), channels_(channels)
    {
    }

    int32_t read(int16_t* out, int32_t frames) override
    {
        ++reads;
        if (fail || samples_.empty())
            return -1;
        for (int32_t i = 0; i < frames * channels_; ++i) {
            out[i] = samples_[next_];
            next_ = (next_ + 1) % samples_.size();
        }
        return frames;
    }

    int reads = 0;
    bool fail = false;

private:
    std::vector<int16_t> samples_;
    int32_t channels_;
    size_t next_ = 0;
};

} // namespace dorvu::test
