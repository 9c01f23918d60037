#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sounds/ASound.h"
#include "spatial/SpatialSettings.h"

namespace dorvu::test {

// What the object table did to a FixedSound, kept outside the sound so that
// it can still be read after the table destroyed it.
struct SoundLog {
    int renders = 0;
    int kills = 0;
    int destroyed = 0;
};

// A sound of the tests: it produces a block the test chose (one value per
// frame; in the default unpanned layout one per sample), plays from the
// start and records renders, kills and its destruction.
class FixedSound final : public ASound {
public:
    FixedSound(SoundContext* context, int16_t value, SoundLog* log = nullptr,
               int32_t listener = 0)
        : ASound(context, listener, &defaultSettings()),
          block_(static_cast<size_t>(context->blockSize()), value), log_(log)
    {
        play();
    }
    ~FixedSound() override
    {
        if (log_ != nullptr)
            ++log_->destroyed;
    }

    void fill(int16_t value) { std::fill(block_.begin(), block_.end(), value); }
    void setBlock(const std::vector<int16_t>& samples)
    {
        std::copy(samples.begin(), samples.end(), block_.begin());
    }

    bool produce(PassContext& context, float* mono) override
    {
        if (log_ != nullptr)
            ++log_->renders;
        for (int32_t i = 0; i < context.frames; ++i)
            mono[i] = block_[static_cast<size_t>(i)];
        return !rendersNothing;
    }

    // Like a meter: plays, renders, but adds no block to the mix.
    bool rendersNothing = false;

private:
    void onKill() override
    {
        if (log_ != nullptr)
            ++log_->kills;
    }

    static const SpatialSettings& defaultSettings()
    {
        static const SpatialSettings settings;
        return settings;
    }

    std::vector<int16_t> block_;
    SoundLog* log_;
};

} // namespace dorvu::test
