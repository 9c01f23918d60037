#pragma once

#include <cstdint>

namespace dorvu {

// Brings the sizes in the header of an AIFF file that the audio file library
// is writing up to date, so that the file is whole up to the frames written
// so far even if the server is killed before it completes the file. The
// library states them only when it closes the file, and its own update
// (afSyncFile) allocates, which a pass must not. This writes the three
// fields in place (the FORM length, the COMM frame count and the SSND
// length) with pwrite, which leaves the library's own place in the file
// where it was.
class AiffHeaderUpdate {
public:
    AiffHeaderUpdate() = default;
    // `fd` is the descriptor the library writes; mono 16-bit frames.
    explicit AiffHeaderUpdate(int fd) : fd_(fd) {}

    // States `frames` frames of `bytesPerFrame` bytes. The chunks are found
    // at the first call. False when the header is not one this can update.
    bool update(int64_t frames, int bytesPerFrame);

private:
    bool locateChunks();

    int fd_ = -1;
    bool located_ = false;
    int64_t commOffset_ = -1;
    int64_t ssndOffset_ = -1;
};

} // namespace dorvu
