#pragma once

#include <audiofile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/SampleStream.h"

namespace dorvu {

// The most frames one read asks for.
constexpr int64_t kReadChunkFrames = 4096;

// One open sample file, on the reader thread: a headerless raw file of
// 16-bit mono samples read with the system's calls, or a file the audio file
// library reads. Frames come out as interleaved 16-bit samples of every
// channel, converted by the described table (8-bit values times 256,
// unsigned values centred on zero first).
class SampleFileAccess {
public:
    SampleFileAccess() = default;
    ~SampleFileAccess() { close(); }
    SampleFileAccess(const SampleFileAccess&) = delete;
    SampleFileAccess& operator=(const SampleFileAccess&) = delete;

    // Opens `path` and reads its description, printing the described error
    // lines when it cannot be used. Raw files take `outputRate` as their
    // rate. False when the file is not usable (and then nothing is open).
    bool open(const std::string& path, bool isRaw, int32_t outputRate);
    void close();
    bool isOpen() const { return rawFd_ != -1 || afHandle_ != AF_NULL_FILEHANDLE; }

    const SampleDescription& description() const { return description_; }
    // Frames in the file as its header or size says; -1 when not known (a
    // pipe).
    int64_t frameCount() const { return frameCount_; }
    // Device, inode, size and modification time of the open file.
    const FileVersion& version() const { return version_; }
    bool isRegularFile() const { return regular_; }

    // Reads up to `frames` frames into `out`. Returns the frames read, 0 at
    // the end of the file, kWouldBlock when a pipe has nothing yet, -1 on
    // failure (errno says why), or kGivenUp when the library threw: its line
    // is printed and the file given up.
    static constexpr int64_t kWouldBlock = -2;
    static constexpr int64_t kGivenUp = -3;
    int64_t read(int16_t* out, int64_t frames);
    // Back to the first frame; false (errno set) when the file cannot be
    // rewound.
    bool rewind();

private:
    void openRaw(const std::string& path, int32_t outputRate);
    bool openLibrary(const std::string& path);
    int64_t readRaw(int16_t* out, int64_t frames);
    int64_t readLibrary(int16_t* out, int64_t frames);

    std::string path_;
    int rawFd_ = -1;
    AFfilehandle afHandle_ = AF_NULL_FILEHANDLE;
    SampleDescription description_;
    int64_t frameCount_ = -1;
    FileVersion version_;
    bool regular_ = false;
    std::vector<unsigned char> bytes_;
    int64_t chunkFrames_ = kReadChunkFrames;
    // A raw file read in pieces of odd length keeps the odd byte here.
    int pendingByte_ = -1;
};


} // namespace dorvu
