#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/SampleReader.h"
#include "sounds/SoundContext.h"

namespace dorvu::test {

// A context for one sound outside any server: no sockets, no listeners, no
// audio streams. Replies are kept as the events the server would have sent.
class BareSoundContext final : public SoundContext {
public:
    struct Reply {
        const char* what;  // "handle" or "stop"
        int32_t listenerHandle;
        int32_t soundHandle;
    };

    explicit BareSoundContext(int32_t blockSize = 1024) : blockSize_(blockSize) {}

    int32_t blockSize() const override { return blockSize_; }
    int32_t takeSoundHandle() override { return nextHandle++; }
    const char* searchPath() const override { return path.c_str(); }
    AudioStreams* audioStreams() override { return streams; }
    void soundCreated(int32_t listenerHandle, int32_t soundHandle) override
    {
        replies.push_back(Reply{"handle", listenerHandle, soundHandle});
    }
    void soundReachedEnd(int32_t listenerHandle, int32_t soundHandle) override
    {
        replies.push_back(Reply{"stop", listenerHandle, soundHandle});
    }
    // Waits for the disk, so that what a test sees does not depend on how
    // fast the reader is.
    SampleReader* sampleReader() override
    {
        if (!reader) {
            SampleReaderOptions options = readerOptions;
            options.waitForDisk = true;
            reader = std::make_unique<SampleReader>(options);
        }
        return reader.get();
    }
    SampleReaderOptions readerOptions;
    std::unique_ptr<SampleReader> reader;

    std::string path;
    AudioStreams* streams = nullptr;
    int32_t nextHandle = 1;
    std::vector<Reply> replies;

private:
    int32_t blockSize_;
};

} // namespace dorvu::test
