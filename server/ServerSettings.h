#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/AudioStreams.h"
#include "audio/Resampler.h"
#include "audio/SampleReader.h"
#include "spatial/SpatialSettings.h"

namespace dorvu {

// The one settings record of the run: filled with defaults, overlaid by the
// configuration files, then given its stream layout. Only start-up changes it.
struct ServerSettings : SpatialSettings {
    int32_t inputChannels = 1;
    int32_t outputChannels = 1;
    int32_t inputRate = 22050;
    int32_t blockSize = 1024;
    int32_t udpport = 5900;

    std::string outputfile;       // write the output to this WAV file
    std::string inputfile;        // read the audio input from this file
    int32_t realtime = 1;         // 0: file and silent outputs run unpaced
    // Datagrams taken per pass; 0: all that wait, within a quarter of a pass.
    // One per pass cannot keep up with a controller or a head tracker.
    int32_t messagesperpass = 0;
    // Bundles held for a later time: at most this many, and 256 bytes of
    // room for each (at least room for the largest datagram).
    int32_t heldbundles = 1024;
    int32_t samplecache = 64;     // MiB of sample files kept decoded and shared
    ResamplerKind resampler = ResamplerKind::none;  // how files at other rates are read
    std::string journal;          // record the session into this journal
    int32_t journalinput = 0;     // 1: the journal keeps every input block consumed
    std::string replay;           // render this journal again instead of listening

    // The configuration files read at start, in order, with their text: a
    // journal keeps them, and a replay applies them again.
    struct ConfigFileText {
        std::string path;
        std::string text;
    };
    std::vector<ConfigFileText> configFiles;
};

// Derives the stream layout from the spatialization mode: channel counts and
// the input rate.
void applyLayout(ServerSettings& settings);
// "Using Stereo spatialization with 2 speakers" and the like.
void printLayoutLine(const ServerSettings& settings);

AudioLayout audioLayoutOf(const ServerSettings& settings);
AudioStreamOptions streamOptionsOf(const ServerSettings& settings);
// Without a clock to keep up with (`realtime` 0) a pass waits for the disk,
// so that such a run comes out the same every time.
SampleReaderOptions sampleReaderOptionsOf(const ServerSettings& settings);

} // namespace dorvu
