#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <osc/OscOutboundPacketStream.h>

#include "server/HandleIndex.h"
#include "audio/SampleReader.h"
#include "sounds/ASound.h"
#include "sounds/NoiseGenerator.h"
#include "sounds/SoundContext.h"
#include "spatial/Listener.h"
#include "spatial/Renderer.h"
#include "spatial/SpatialSettings.h"

namespace dorvu {

class AudioStreams;
class ClientReplies;

// The object table: every sound and listener that clients have created, the
// sample search path, the master gain and the mix block. Its mix cycle makes
// one block of output from everything that plays: each playing sound
// produces its mono block, the renderer of the spatialization mode adds it
// into a 32-bit bus, and the bus becomes the block of 16-bit samples.
class dorvuDB final : public SoundContext {
public:
    static constexpr int32_t kSlots = kSoundSlots;
    static constexpr size_t kSearchPathCapacity = 1023;

    // `audio` and `replies` may be null where a test needs neither; without
    // `settings` the table renders one unpanned channel.
    dorvuDB(int32_t blockSize, AudioStreams* audio, ClientReplies* replies,
            const SpatialSettings* settings = nullptr);
    // Sounds go before the reader that serves their files.
    ~dorvuDB() override;

    // How sample files are cached and resampled; before the first one.
    void setSampleReaderOptions(const SampleReaderOptions& options) { sampleOptions_ = options; }

    // Enter an object in the first empty slot; a full table says so on the
    // console and drops the object.
    void addSound(std::unique_ptr<ASound> sound);
    void addListener(std::unique_ptr<Listener> listener);
    // True when every slot is taken: a new object would be refused.
    bool soundsFull() const;
    bool listenersFull() const;
    // By handle, in constant time.
    ASound* findSound(int32_t handle) const;
    Listener* findListener(int32_t handle) const;
    // Appends a directory to the search path, after a ":" when it is not empty.
    void addPath(const char* directory);
    // Kills and destroys every sound, destroys every listener.
    void reset();
    // One mix cycle: remove killed objects, glide the listeners, render and
    // sum every playing sound, apply the master gain.
    void mix();

    int32_t takeListenerHandle() { return nextListenerHandle++; }
    // Output channels per frame of the mix block.
    int32_t channels() const { return renderer_->channels(); }

    // Sends a finished one-message packet to the client of the listener with
    // this handle; nothing when the handle is not positive or names none.
    void sendReply(int32_t listenerHandle, const osc::OutboundPacketStream& packet);
    // "object" S "amplitude" level, to the client of the sound's listener.
    void sendAmplitudeReading(int32_t listenerHandle, int32_t soundHandle, float level);

    // SoundContext
    int32_t blockSize() const override { return blockSize_; }
    int32_t takeSoundHandle() override { return nextSoundHandle++; }
    const char* searchPath() const override { return searchPath_.c_str(); }
    AudioStreams* audioStreams() override { return audio_; }
    void soundCreated(int32_t listenerHandle, int32_t soundHandle) override;
    void soundReachedEnd(int32_t listenerHandle, int32_t soundHandle) override;
    // Started with the first sample sound.
    SampleReader* sampleReader() override;
    // Sample file blocks that played silent because the reader was late.
    uint64_t sampleDryBlocks() const { return sampleReader_ ? sampleReader_->dryBlocks() : 0; }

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
    void renderSound(ASound& sound, int32_t slot, PassContext& pass);
    void applyMasterGain();

    int32_t blockSize_;
    std::string searchPath_;
    AudioStreams* audio_;
    ClientReplies* replies_;
    SpatialSettings defaultSettings_;
    std::unique_ptr<Renderer> renderer_;
    int32_t frames_;
    HandleIndex soundIndex_;
    HandleIndex listenerIndex_;
    NoiseGenerator noise_;
    // One sound's mono block, reused by every sound in turn.
    std::vector<float> monoBlock_;
    // Contributions are summed in 32 bits and saturated when the block is
    // stored, so an overload clips rather than wrapping around.
    std::vector<int32_t> bus_;
    // One sound's contribution, while the peaks of sounds are measured.
    std::vector<int32_t> soundBus_;
    SampleReaderOptions sampleOptions_;
    std::unique_ptr<SampleReader> sampleReader_;
};

} // namespace dorvu
