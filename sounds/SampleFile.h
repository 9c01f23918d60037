#pragma once

#include <audiofile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sounds/ASound.h"

namespace dorvu {

// Plays an audio file streamed from disk, a block at a time: the file stays
// open for the life of the sound and each rendered block reads just the file
// frames it needs. Files the audio file library reads (8 or 16 bit, signed
// or unsigned, any channel count; only the first channel plays) and
// headerless ".raw" files of signed 16-bit mono samples at the output rate.
// The file rate becomes the output rate by picking the nearest earlier file
// frame, restarted at every block.
class SampleFile final : public ASound {
public:
    // Finds the file in the current directory or the search path and opens
    // it. Creation never fails: a file that cannot be used is reported on the
    // console and the sound never plays.
    SampleFile(SoundContext* context, int32_t listenerHandle, const SpatialSettings* settings,
               const char* name);
    ~SampleFile() override;

    // The block's file frames, picked for the output rate.
    bool produce(PassContext& context, float* mono) override;
    // Any non-zero value loops; read at the next end of the file.
    void setLoop(int32_t value) { looping = value; }
    int32_t getLoop() const { return looping; }
    const char* getFilePath() const { return filePath.c_str(); }

    // The file's description, as opening found it.

    std::string filePath;
    int32_t isRaw = 0;
    int rawFd = -1;
    AFfilehandle afHandle = AF_NULL_FILEHANDLE;
    int32_t looping = 0;
    int32_t channels = 1;
    int32_t sampleFormat = AF_SAMPFMT_TWOSCOMP;
    int32_t sampleWidth = 16;
    int32_t bytesPerSample = 2;
    int32_t fileRate = -1;
    std::vector<unsigned char> readBuffer;  // one block of file frames (library files)
    std::vector<int16_t> sampleBuffer;      // the block's file frames, first channel, 16 bit
    int32_t fileFramesPerBlock = 0;
    int32_t bytesPerFrame = 2;

private:
    // "play" resumes at the current position (after a pending rewind);
    // "stop" rewinds; "kill" closes the file.
    bool startPlaying() override;
    void onStop() override;
    void onKill() override;
    bool readyToRender() const override { return fileIsOpen(); }

    void openRawFile();
    void openAudioFile();
    // Sizes the block buffers for a sound rendering at `rate` with
    // `outputChannels` per frame. A file that would need an unreasonable
    // buffer is reported and closed. False when no buffers were made.
    bool prepareBlockBuffers(int32_t rate, int32_t outputChannels);
    bool fileIsOpen() const { return isRaw ? rawFd != -1 : afHandle != AF_NULL_FILEHANDLE; }
    void closeFile();
    bool fillAudioBlock();
    bool fillRawBlock();
    void convertBlock(int32_t frames);
    // Prints the system error line for the file, stops, and mixes nothing.
    bool failRead(bool endedEarly);
    // Gives up a library handle whose call threw.
    bool abandonAfterThrow();
    void finishAtEnd();

    bool rewindPending_ = false;  // a library file is rewound at the next "play"
    bool buffersReady_ = false;
    bool firstBlockRendered_ = false;
    int32_t preparedRate_ = 0;
};

} // namespace dorvu
