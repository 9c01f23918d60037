#pragma once

#include <cstdint>

#include <osc/OscOutboundPacketStream.h>

namespace dorvu {

class AudioStreams;
class Listener;

// What a sound needs from the table that holds it: its listener, the reply
// path to that listener's client, the handle counter, the sample search path
// and the audio input.
class SoundContext {
public:
    virtual ~SoundContext() = default;

    // Samples per mix block, all channels counted.
    virtual int32_t blockSize() const = 0;
    // The first listener in slot order with this handle, or null.
    virtual const Listener* findListener(int32_t handle) const = 0;
    // Sends a finished one-message packet to the client of the listener with
    // this handle; nothing when the handle is not positive or names none.
    virtual void sendReply(int32_t listenerHandle, const osc::OutboundPacketStream& packet) = 0;
    // The next sound handle; handles are never given out twice.
    virtual int32_t takeSoundHandle() = 0;
    // Directories separated by ":" in which sample files are looked up.
    virtual const char* searchPath() const = 0;
    // The audio streams, or null where a context has none (a bare test).
    virtual AudioStreams* audioStreams() = 0;
    // The next value of the one generator that every white noise draws from,
    // uniform in 0..65535.
    virtual uint32_t nextNoiseValue() = 0;
};

} // namespace dorvu
