#pragma once

#include <audiofile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/AudioFileMessages.h"
#include "audio/ConsoleText.h"
#include "audio/OpenFiles.h"
#include "sounds/ASound.h"
#include "sounds/AiffHeaderUpdate.h"

namespace dorvu {

// Records channel 0 of the audio input, scaled by the recorder's own
// distance gain, to a mono 16-bit AIFF file at the input rate. It adds
// nothing to the mix. The file is written only after "record"; "pause" keeps
// it open, "stop" and "kill" complete it.
class RecordFile final : public ASound {
public:
    // The most frames a 16-bit mono AIFF file can state: its FORM and SSND
    // sizes are 32-bit byte counts. 64 KiB are kept for the header chunks.
    static constexpr int64_t kMaxAiffFrames = (int64_t{0xFFFFFFFF} - 65536) / 2;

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
    // Frames in the open file.
    int64_t framesWritten() const { return framesWritten_; }
    // The most frames a file may take before the recorder completes it and
    // stops (kMaxAiffFrames; tests lower it).
    void setMaxFrames(int64_t frames) { maxFrames_ = frames; }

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
    // Brings the header up to date after the first block and then about
    // once a second, so that a server killed outright leaves a file that
    // states all but the last second.
    void updateHeaderNowAndThen();
    // Completes the file and stops when the next block would pass the most
    // frames a file may take; says so on one line.
    bool reachedSizeLimit();
    // The path as console lines show it: escaped and cut.
    EscapedText shownPath() const { return consoleText(filePath_.c_str()); }

    std::string filePath_;
    AFfilesetup fileSetup_ = nullptr;
    AFfilehandle afHandle_ = nullptr;
    std::vector<int16_t> inputBuffer_;  // one block of input, scaled in place
    bool writeFailureReported_ = false;
    int64_t framesWritten_ = 0;
    int64_t framesSinceUpdate_ = 0;
    int64_t maxFrames_ = kMaxAiffFrames;
    AiffHeaderUpdate headerUpdate_;
    // The file while it is open, so that no other recorder empties it.
    OpenFileRegistration openFile_;
    // What the audio file library said about the open file.
    AudioFileMessages libraryMessages_{""};
};

} // namespace dorvu
