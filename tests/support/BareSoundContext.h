#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sounds/SoundContext.h"

namespace dorvu::test {

// A context for one sound outside any server: no sockets, no listeners, no
// audio streams. Replies are kept as the bytes that would have been sent.
class BareSoundContext final : public SoundContext {
public:
    explicit BareSoundContext(int32_t blockSize = 1024) : blockSize_(blockSize) {}

    int32_t blockSize() const override { return blockSize_; }
    const Listener* findListener(int32_t) const override { return nullptr; }
    void sendReply(int32_t listenerHandle, const osc::OutboundPacketStream& packet) override
    {
        replies.emplace_back(packet.Data(), packet.Size());
        replyListeners.push_back(listenerHandle);
    }
    int32_t takeSoundHandle() override { return nextHandle++; }
    const char* searchPath() const override { return path.c_str(); }
    AudioStreams* audioStreams() override { return streams; }
    uint32_t nextNoiseValue() override { return 0; }

    std::string path;
    AudioStreams* streams = nullptr;
    int32_t nextHandle = 1;
    std::vector<std::string> replies;
    std::vector<int32_t> replyListeners;

private:
    int32_t blockSize_;
};

} // namespace dorvu::test
