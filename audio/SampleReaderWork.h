#pragma once

#include <cstdint>
#include <memory>

#include "audio/SampleFileAccess.h"
#include "audio/SampleReader.h"

namespace dorvu {

// What the reader thread keeps for one stream.
struct SampleReader::Work {
    SampleStream* stream = nullptr;
    std::unique_ptr<SampleFileAccess> file = std::make_unique<SampleFileAccess>();
    bool counted = false;  // `file` is counted among the open files
    DecodedFile* entry = nullptr;
    // The decoding the stream waits for; it holds no file meanwhile.
    Decode* decode = nullptr;
    // The file proved too long for the cache while it was decoded: it is
    // opened again and streams.
    bool mustStream = false;
    bool streaming = false;
    // The file ended and could not be rewound, or a read failed: nothing
    // more is read until the sound asks for a rewind.
    bool stalled = false;
    // Frames written since the file was last at its start.
    uint64_t framesSinceStart = 0;
};

// A file being decoded whole into the cache, for the streams that wait for
// it.
struct SampleReader::Decode {
    std::unique_ptr<SampleFileAccess> file;
    bool counted = false;
    std::unique_ptr<DecodedFile> entry;
    // Room set aside in the cache for the frames the file claims.
    size_t reserved = 0;
    int64_t got = 0;
    // The most frames the cache would hold of it.
    int64_t most = 0;
    int32_t waiting = 0;
};

} // namespace dorvu
