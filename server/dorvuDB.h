#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sounds/ASound.h"
#include "sounds/SoundContext.h"
#include "spatial/Listener.h"

namespace dorvu {

class AudioStreams;
class ClientReplies;

// The object table: every sound and listener that clients have created, the
// sample search path, the master gain and the mix block. Its mix cycle makes
// one block of output from everything that plays.
class dorvuDB final : public SoundContext {
public:
    static constexpr int32_t kSlots = 32768;
    static constexpr size_t kSearchPathCapacity = 1023;

    // `audio` and `replies` may be null where a test needs neither.
    dorvuDB(int32_t blockSize, AudioStreams* audio, ClientReplies* replies);

    // Enter an object in the first empty slot; a full table says so on the
    // console and drops the object.
    void addSound(std::unique_ptr<ASound> sound);
    void addListener(std::unique_ptr<Listener> listener);
    ASound* findSound(int32_t handle) const;
    Listener* findListener(int32_t handle) const override;
    // Appends a directory to the search path, after a ":" when it is not empty.
    void addPath(const char* directory);
    // Kills and destroys every sound, destroys every listener.
    void reset();
    // One mix cycle: remove killed objects, glide the listeners, render and
    // sum every playing sound, apply the master gain.
    void mix();

    int32_t takeListenerHandle() { return nextListenerHandle++; }

    // SoundContext
    int32_t blockSize() const override { return blockSize_; }
    void sendReply(int32_t listenerHandle, const osc::OutboundPacketStream& packet) override;
    int32_t takeSoundHandle() override { return nextSoundHandle++; }
    const char* searchPath() const override { return searchPath_.c_str(); }
    AudioStreams* audioStreams() override { return audio_; }
    uint32_t nextNoiseValue() override;

    std::vector<int16_t> mixBuffer;
    std::vector<std::unique_ptr<ASound>> sounds;
    int32_t topSound = -1;
    std::vector<std::unique_ptr<Listener>> listeners;
    int32_t topListener = -1;
    float masterGain = 1.0f;
    // When set, each mix stores the peak of every sound's rendered block in
    // its slot (0 for a sound that played nothing), for the scene pushes.
    bool measureSoundPeaks = false;
    std::vector<float> soundPeaks;
    // Handles are never given out twice, not even after a reset.
    int32_t nextSoundHandle = 1;
    int32_t nextListenerHandle = 1;

private:
    void removeKilled();
    void applyMasterGain();

    int32_t blockSize_;
    std::string searchPath_;
    AudioStreams* audio_;
    ClientReplies* replies_;
    // Sums are formed in 32 bits and saturated when the block is stored, so
    // an overload clips rather than wrapping around.
    std::vector<int32_t> accumulator_;
    uint32_t noiseState_ = 0x9E3779B9u;
};

} // namespace dorvu
