#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioDevice.h"
#include "audio/PassJournal.h"

namespace dorvu {

// Channel counts and rates of the two streams, as start-up derives them from
// the spatialization mode.
struct AudioLayout {
    int32_t inputChannels = 1;
    int32_t inputRate = 22050;
    int32_t outputChannels = 1;
    int32_t outputRate = 22050;
    int32_t blockSize = 1024;  // samples per block, all channels counted
};

// Where the streams go instead of the devices.
struct AudioStreamOptions {
    std::string outputFile;  // write a WAV file instead of playing
    std::string inputFile;   // read an audio file instead of recording
    bool realtime = true;    // pace file and silent outputs by the clock
    // Without an input file: true reads the input device, false gives
    // silence (a replay never listens to a device).
    bool deviceInput = true;
};

// The input and output streams of the server. The output is written once per
// pass; the input is read at most once per pass, by its first consumer, and
// every consumer of the pass gets the same block.
class AudioStreams {
public:
    AudioStreams(const AudioLayout& layout, std::unique_ptr<AudioInput> input,
                 std::unique_ptr<AudioOutput> output, bool realtime);

    // Copies channel 0 of this pass's input block (reading it first if the
    // pass has not read it yet) into `destination`, at most one block's
    // frames. Returns the frames the read delivered, -1 when it failed.
    int32_t readInputBlock(int16_t* destination, int32_t count);
    // Hands one block of `blockSize` samples to the output.
    void writeOutputBlock(const int16_t* samples);
    // Closes both streams; an output file is complete afterwards.
    void close();
    // Puts another input in place of the present one, which is handed back
    // (the journal records what an input delivers by wrapping it).
    std::unique_ptr<AudioInput> replaceInput(std::unique_ptr<AudioInput> input);

    int32_t outputRate;
    int32_t inputRate;
    int32_t inputChannels;
    int32_t outputChannels;
    int32_t inputStale = 1;
    int32_t inputFramesRead = -1;
    int32_t blockSize;
    // The session journal or the replay of one; null when there is neither.
    PassJournal* journal = nullptr;

private:
    std::unique_ptr<AudioInput> inputStream_;
    std::unique_ptr<AudioOutput> outputStream_;
    std::vector<int16_t> inputBlock_;
    // Takes the place of an output that fails for good.
    std::unique_ptr<AudioOutput> silentOutput_;
    bool realtime_;
};

// Opens the streams the options ask for. When a device or file cannot be
// opened it says so on the console and goes on without it: a silent output
// paced by the clock, an input whose every read reports -1.
std::unique_ptr<AudioStreams> openAudioStreams(const AudioLayout& layout,
                                               const AudioStreamOptions& options);

} // namespace dorvu
