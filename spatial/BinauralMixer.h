#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "spatial/HrtfSet.h"
#include "spatial/SphericalHarmonics.h"
#include "spatial/Vec3.h"

namespace dorvu {

// What the binaural mix remembers of one sound from its last block, so that
// the next block glides from there.
struct BinauralVoice {
    AmbisonicGains bed{};  // the sound's gains into the bed; zero while direct
    float directGain = 0.0f;
    bool direct = false;
};

// Renders many sounds binaurally within a fixed budget.
//
// The loudest few sounds (by their gain, with a margin that keeps a sound
// from flapping across the limit) are convolved with the responses of their
// own direction: exact, with the set's interaural delay. Every other sound
// is encoded into a third-order ambisonic bed, which is decoded to the two
// ears once per block; its cost does not grow with the number of sounds
// beyond 16 multiply-adds per sample.
//
// Nothing clicks: gains and bed encodings glide linearly across the block,
// a new filter is crossfaded with the old one across the block, and a sound
// moving between the bed and direct rendering fades out of one and into the
// other in the same block; a direct rendering that ends lets its filter ring
// out in the next block.
//
// Allocates nothing after construction.
class BinauralMixer {
public:
    BinauralMixer(const HrtfSet& set, int32_t frames, int32_t directCount);

    // Clears the bed and outputs for a new block.
    void beginBlock();
    // One sound's mono block of `frames` samples, its gain for this block and
    // its direction in the listener's frame (a zero vector: no direction,
    // heard from everywhere alike). `id` names the sound across blocks.
    void addSound(int32_t id, BinauralVoice& voice, const float* mono, float gain,
                  const Vec3& direction);
    // Writes the block's two ears and chooses the sounds that the next block
    // renders directly.
    void finishBlock(float* left, float* right);

    int32_t frames() const { return frames_; }
    int32_t directCount() const { return static_cast<int32_t>(slots_.size()); }

private:
    enum class SlotState { free, active, draining };
    struct DirectSlot {
        int32_t id = -1;
        SlotState state = SlotState::free;
        bool leaving = false;  // renders its last block now, then drains
        bool touched = false;  // got this block's input
        bool hasFilter = false;
        std::vector<float> history;
        std::vector<float> filter[2];
        std::vector<float> nextFilter[2];
    };
    struct Candidate {
        int32_t id;
        float score;
    };

    DirectSlot* activeSlot(int32_t id);
    void renderDirect(DirectSlot& slot, const float* mono, float fromGain, float toGain,
                      const Vec3& direction);
    void drain(DirectSlot& slot);
    void keepHistoryTail(std::vector<float>& history) const;
    void rank(int32_t id, float score);
    void chooseNextDirect();

    const HrtfSet& set_;
    int32_t frames_;
    size_t taps_;
    std::vector<std::vector<float>> bed_;  // per channel: history, then this block
    std::vector<DirectSlot> slots_;
    std::vector<Candidate> best_;          // the loudest sounds of this block
    std::array<std::vector<float>, 2> out_;
    std::array<std::vector<float>, 2> scratch_;
    std::vector<float> ramp_;              // (n + 1) / frames
};

} // namespace dorvu
