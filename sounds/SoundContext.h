#pragma once

#include <cstdint>

namespace dorvu {

class AudioStreams;
class SampleReader;

// What a sound needs from the table that holds it, outside the pass: the
// handle counter, the sample search path, the audio streams, and the typed
// replies to the client of a listener, which the server turns into messages.
class SoundContext {
public:
    virtual ~SoundContext() = default;

    // Samples per mix block, all channels counted.
    virtual int32_t blockSize() const = 0;
    // The next sound handle; handles are never given out twice.
    virtual int32_t takeSoundHandle() = 0;
    // Directories separated by ":" in which sample files are looked up.
    virtual const char* searchPath() const = 0;
    // The audio streams, or null where a context has none (a bare test).
    virtual AudioStreams* audioStreams() = 0;

    // Replies; nothing is sent when the listener handle is not positive or
    // names no listener.
    // A new sound's handle: "client" "handle" S.
    virtual void soundCreated(int32_t listenerHandle, int32_t soundHandle) = 0;
    // A sample file played to its end: "object" S "stop".
    virtual void soundReachedEnd(int32_t listenerHandle, int32_t soundHandle) = 0;
    // The thread that opens and reads sample files for every sound.
    virtual SampleReader* sampleReader() = 0;
};

} // namespace dorvu
