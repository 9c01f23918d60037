#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/AudioDevice.h"
#include "audio/OpenFiles.h"

namespace dorvu {

// Writes the output to a 16-bit PCM WAV file. The header is brought up to
// date after every block, so the file is valid whenever the server stops,
// even when it is stopped abruptly.
class WavFileOutput final : public AudioOutput {
public:
    // Creates or empties the file; prints an error line and returns null
    // when it cannot be opened.
    static std::unique_ptr<WavFileOutput> open(const std::string& path, int32_t channels,
                                               int32_t sampleRate);
    ~WavFileOutput() override;

    bool write(const int16_t* samples, int32_t frames) override;

private:
    WavFileOutput(std::string path, int fd, int32_t channels);
    void reportWriteFailure(const char* what);

    std::string path_;
    int fd_;
    int32_t channels_;
    uint32_t dataBytes_ = 0;
    bool full_ = false;
    bool failed_ = false;
    OpenFileRegistration openFile_;
};

} // namespace dorvu
