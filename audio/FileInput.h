#pragma once

#include <audiofile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioDevice.h"
#include "audio/AudioFileMessages.h"
#include "audio/OpenFiles.h"

namespace dorvu {

// Reads the audio input from an audio file instead of a device: any type the
// audio file library reads, converted to 16-bit, its first channel copied to
// every input channel, looping at its end. The file's frames are taken as
// they come, one per input frame, whatever its sample rate.
class FileInput final : public AudioInput {
public:
    // Prints an error line and returns null when the file cannot be used.
    static std::unique_ptr<FileInput> open(const std::string& path, int32_t inputChannels,
                                           int32_t maxFramesPerRead);
    ~FileInput() override;

    int32_t read(int16_t* samples, int32_t frames) override;

private:
    FileInput(std::string path, AFfilehandle file, const FileIdentity& identity,
              int32_t fileChannels, int32_t inputChannels, int32_t maxFramesPerRead);
    // Reads up to `frames` file frames into the scratch buffer, rewinding
    // once at the end of the file; returns the frames read, 0 or less when
    // the file yields nothing.
    int32_t readLooping(int32_t frames);

    std::string path_;
    AFfilehandle file_;
    int32_t fileChannels_;
    int32_t inputChannels_;
    int32_t maxFrames_;
    std::vector<int16_t> scratch_;
    bool reported_ = false;
    OpenFileRegistration openFile_;
    AudioFileMessages libraryMessages_{path_.c_str()};
};

} // namespace dorvu
