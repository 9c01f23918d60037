#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/FrameRing.h"
#include "audio/Resampler.h"

namespace dorvu {

// What a sample file holds, as opening it found out.
struct SampleDescription {
    int32_t channels = 1;
    int32_t sampleFormat = 401;  // AF_SAMPFMT_TWOSCOMP
    int32_t sampleWidth = 16;
    int32_t bytesPerSample = 2;
    int32_t bytesPerFrame = 2;
    int32_t fileRate = -1;  // raw files: the output rate
};

// Which file a decoded copy was made from, and when: a file whose size or
// modification time changed is decoded again.
struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNanos = 0;

    bool operator==(const FileVersion& o) const
    {
        return device == o.device && inode == o.inode && size == o.size &&
               modifiedNanos == o.modifiedNanos;
    }
};

// A whole file decoded to interleaved 16-bit frames, shared by every sound
// that plays it. Made and destroyed on the reader thread only; sounds read it
// while they hold it, and the cache never drops an entry that a sound holds.
struct DecodedFile {
    FileVersion version;
    bool isRaw = false;
    SampleDescription description;
    std::vector<int16_t> samples;
    int64_t frames = 0;
    // A read failed after this many frames (-1: none did), with this errno:
    // playing stops there, with the system error line. Such an entry is
    // never shared with a sound made later.
    int64_t failedAt = -1;
    int32_t failedError = 0;
    // Reader thread only.
    int32_t users = 0;
    uint64_t lastUse = 0;

    size_t bytes() const { return samples.size() * sizeof(int16_t); }
};

// Where the stream of a file ends, in frames since the stream began: the
// file's last frame was just before `index`. A streamed file is read over
// and over, so the frames after an end are the file's start again, unless
// the file could not be rewound.
struct StreamMark {
    enum Kind : int32_t {
        end,            // the file's end; its start follows
        endForGood,     // the file's end; it could not be rewound (errno in `error`)
        failed,         // a read failed here (errno in `error`; 0 when the reader
                        // printed why itself)
    };
    uint64_t index = 0;
    Kind kind = end;
    int32_t error = 0;
    // The rewind after which it was written: marks of earlier rewinds are
    // stale.
    uint32_t rewind = 0;
};

// One sound's view of its file, shared between the sound (on the main
// thread) and the reader thread. The sound makes it and hands it to the
// reader; from then on the reader owns it and destroys it after the sound
// has let it go, so that no pass frees it.
class SampleStream {
public:
    enum State : int32_t { opening, ready, failed };

    SampleStream(std::string path_, bool isRaw_, int32_t outputRate_,
                 int32_t framesPerOutputBlock_)
        : path(std::move(path_)), isRaw(isRaw_), outputRate(outputRate_),
          framesPerOutputBlock(framesPerOutputBlock_)
    {
    }

    // Set by the sound before the reader sees the stream.
    const std::string path;
    const bool isRaw;
    const int32_t outputRate;
    const int32_t framesPerOutputBlock;

    // Published by the reader with `state`; read by the sound after it saw
    // `ready`.
    std::atomic<int32_t> state{opening};
    SampleDescription description;
    // The decoded file, or null when the file streams through `ring`.
    const DecodedFile* decoded = nullptr;
    std::unique_ptr<FrameRing> ring;
    std::unique_ptr<SpscRing<StreamMark>> marks;
    // Working room for the sound's blocks, sized by the reader at opening
    // for the rates then known, so that no pass allocates.
    int32_t fileFramesPerBlock = 0;
    std::vector<float> window;
    std::shared_ptr<const SincFilter> sinc;

    // Requests of the sound. A rewind: the sound raises `rewindRequested`;
    // the reader rewinds, sets `restartIndex` to the index at which the
    // file's start follows, then `rewindDone` to the request it served.
    std::atomic<uint32_t> rewindRequested{0};
    std::atomic<uint32_t> rewindDone{0};
    std::atomic<uint64_t> restartIndex{0};
    // The sound is gone: the reader closes the file and destroys the stream.
    std::atomic<bool> released{false};
};

} // namespace dorvu
