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

// A sound of the tests: it renders a block the test chose, plays from the
// start and records renders, kills and its destruction.
class FixedSound final : public ASound {
public:
    FixedSound(SoundContext* context, int16_t value, SoundLog* log = nullptr,
               int32_t listener = 0)
        : ASound(context, listener, &defaultSettings()), log_(log)
    {
        fill(value);
    }
    ~FixedSound() override
    {
        if (log_ != nullptr)
            ++log_->destroyed;
    }

    void fill(int16_t value) { std::fill(blockBuffer.begin(), blockBuffer.end(), value); }
    void setBlock(const std::vector<int16_t>& samples)
    {
        std::copy(samples.begin(), samples.end(), blockBuffer.begin());
    }

    const int16_t* render() override
    {
        if (log_ != nullptr)
            ++log_->renders;
        return rendersNothing ? nullptr : blockBuffer.data();
    }
    int isKilled() override { return killed; }
    int isPlaying() override { return playing; }
    void play() override { playing = 1; }
    void stop() override { playing = 0; }
    void kill() override
    {
        killed = 1;
        if (log_ != nullptr)
            ++log_->kills;
    }

    int playing = 1;
    int killed = 0;
    // Like a meter: plays, renders, but adds no block to the mix.
    bool rendersNothing = false;

private:
    static const SpatialSettings& defaultSettings()
    {
        static const SpatialSettings settings;
        return settings;
    }

    SoundLog* log_;
};

} // namespace dorvu::test
