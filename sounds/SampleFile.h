#pragma once

#include <cstdint>
#include <string>

#include "audio/OpenFiles.h"
#include "audio/SampleStream.h"
#include "sounds/ASound.h"

namespace dorvu {

class SampleReader;

// Plays an audio file: files the audio file library reads (8 or 16 bit,
// signed or unsigned, any channel count) and headerless ".raw" files of
// signed 16-bit mono samples at the output rate. The reader thread opens and
// reads the file; a pass only copies decoded frames, from the shared cache
// or from the sound's ring, and never waits for the disk (a ring that runs
// dry gives a silent block, counted). The first channel plays unless
// "channel" picks another or mixes them all. The file's rate becomes the
// output rate by the configured resampler: by default the nearest earlier
// file frame, restarted at every block.
class SampleFile final : public ASound {
public:
    // Finds the file in the current directory or the search path and hands
    // it to the reader. Creation never fails: a file that cannot be used is
    // reported on the console and the sound never plays.
    SampleFile(SoundContext* context, int32_t listenerHandle, const SpatialSettings* settings,
               const char* name);
    ~SampleFile() override;

    // The block's file frames at the output rate; false for a block the
    // reader could not fill in time (silent, counted) or that failed.
    bool produce(PassContext& context, float* mono) override;
    // Any non-zero value loops; read at the next end of the file.
    void setLoop(int32_t value) { looping = value; }
    int32_t getLoop() const { return looping; }
    const char* getFilePath() const { return filePath.c_str(); }
    // A channel of the file (0 the first), or -1 for all of them mixed
    // equally. Any other value is refused with a line.
    void setChannel(int32_t value);

    // True once the reader has opened the file and found it usable; false
    // while it opens and after it failed.
    bool fileIsUsable() const;
    // Blocks that played silent because the reader was late.
    uint64_t dryBlocks() const { return dryBlocks_; }

    // The file's description, as opening found it.
    std::string filePath;
    int32_t isRaw = 0;
    int32_t looping = 0;
    int32_t channels = 1;
    int32_t sampleFormat = 401;  // AF_SAMPFMT_TWOSCOMP
    int32_t sampleWidth = 16;
    int32_t bytesPerSample = 2;
    int32_t fileRate = -1;
    int32_t fileFramesPerBlock = 0;
    int32_t bytesPerFrame = 2;
    int32_t channel = 0;

private:
    // "play" opens the file again where the rate changed since it was
    // opened; "stop" rewinds; "kill" lets the reader close the file.
    bool startPlaying() override;
    void onStop() override;
    void onKill() override;
    // A file still opening counts as open: its blocks are silent until the
    // reader has it.
    bool readyToRender() const override;

    // The outcome of taking frames for a block.
    enum class Take { frames, ended, dry, failed };

    // Hands the file to the reader for a sound rendering at `rate`.
    void openFor(int32_t rate);
    // Looks at the stream's state; copies the description once it is ready.
    // False while the file opens or when it failed.
    bool streamReady();
    // Takes `count` mono frames into `out`, following the file's ends
    // (looping or ending with silence). Takes nothing when the frames are
    // not all there yet.
    Take take(float* out, int64_t count);
    Take takeDecoded(float* out, int64_t count);
    Take takeStreamed(float* out, int64_t count);
    Take failedWith(int error);
    void toMono(const int16_t* frames, int64_t count, float* out) const;
    // One block's mono values, at the output rate, into `out`.
    Take blockValues(float* out);
    Take pickedValues(float* out);
    Take resampledValues(float* out);
    // The file plays from its start at the next "play".
    void rewind();
    void finishAtEnd();
    void stopAfterFailure();
    void reportDryBlocks();
    void letStreamGo();

    SampleReader* reader_ = nullptr;
    SampleStream* stream_ = nullptr;
    bool described_ = false;
    bool rendered_ = false;
    // This pass waits for the reader rather than play a block silent.
    bool waitForDisk_ = false;
    int32_t outputRate_ = 0;
    int32_t outputFrames_ = 0;
    // Decoded files: the next file frame to play.
    int64_t filePosition_ = 0;
    // Streamed files: the ring index of the next frame, and the rewind whose
    // frames the sound waits for.
    uint64_t cursor_ = 0;
    uint32_t rewindsAsked_ = 0;
    bool rewindPending_ = false;
    bool restartedForGood_ = false;
    // The resampler's window: `windowFrames_` mono frames, and the position
    // of the next output frame in it.
    int64_t windowFrames_ = 0;
    uint64_t windowPosition_ = 0;
    bool windowFresh_ = true;
    uint64_t dryBlocks_ = 0;
    uint64_t dryBlocksReported_ = 0;
    // The file, known to the server for as long as the sound lives (the
    // reader may read it at any time), so that no recorder empties it.
    OpenFileRegistration openFile_;
};

} // namespace dorvu
