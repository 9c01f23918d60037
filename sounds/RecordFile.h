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
class RecordFile final : public ASound {
public:
    // Resolves `name` against the working directory and the search path; the
    // file is opened by record().
    RecordFile(SoundContext* context, int32_t listenerHandle, const SpatialSettings* settings,
               const char* name);
    ~RecordFile() override;

    // Writes this pass's input block, scaled by the distance gain; adds
    // nothing to the mix.
    bool produce(PassContext& context, float* mono) override;

    const char* getFilePath() const { return filePath_.c_str(); }
    bool hasOpenFile() const { return afHandle_ != nullptr; }
    // Set by "record" whether or not the file opened; cleared by "stop" and
    // "pause".
    bool isRecording() const { return playingFlag(); }
    // Opens the file for writing, emptying it, and records from the next
    // pass. A file still open from an earlier "record" is completed first.
    void record();

private:
    // "play" is not how a recorder starts: it says so and changes nothing.
    bool startPlaying() override;
    // "stop" and "kill" complete the file; "pause" keeps it open.
    void onStop() override { closeFile(); }
    void onKill() override { closeFile(); }
    bool readyToRender() const override { return afHandle_ != nullptr; }

    void prepareFileSetup();
    // Completes the open file, if any: its header then states the frames
    // written.
    void closeFile();
    void reportWriteFailure(int written);

    std::string filePath_;
    AFfilesetup fileSetup_ = nullptr;
    AFfilehandle afHandle_ = nullptr;
    std::vector<int16_t> inputBuffer_;  // one block of input, scaled in place
    bool writeFailureReported_ = false;
};

} // namespace dorvu
