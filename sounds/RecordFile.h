#pragma once

#include <audiofile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sounds/ASound.h"

namespace dorvu {

// Records channel 0 of the audio input, scaled by the recorder's own
// distance gain, to a mono 16-bit AIFF file at the input rate. It adds
// nothing to the mix. The file is written only after "record"; "pause" keeps
// it open, "stop" and "kill" complete it.
class RecordFile : public ASound {
public:
    // Resolves `name` against the working directory and the search path; the
    // file is opened by record().
    RecordFile(SoundContext* db, int32_t listenerHandle, const SpatialSettings* settings,
               const char* name);
    ~RecordFile() override;

    const int16_t* render() override;
    int isKilled() override { return killed; }
    int isPlaying() override { return recording && afHandle != nullptr; }
    void play() override;
    void stop() override;
    void pause() override;
    void kill() override;
    void handleMessage(osc::ReceivedMessageArgumentIterator args) override;

    const char* getFilePath() const { return filePath.c_str(); }
    // Opens the file for writing, emptying it. A file still open from an
    // earlier "record" is completed first.
    void record();

    std::string filePath;
    AFfilesetup fileSetup = nullptr;
    AFfilehandle afHandle = nullptr;
    int32_t recording = 0;
    int32_t killed = 0;
    std::vector<int16_t> inputBuffer;  // one block of input, scaled in place

private:
    void prepareFileSetup();
    // Completes the open file, if any: its header then states the frames
    // written.
    void closeFile();
    void reportWriteFailure(int written);

    bool writeFailureReported_ = false;
};

} // namespace dorvu
