#include "audio/AudioStreams.h"

#include <algorithm>
#include <cstdio>

#include "audio/FileInput.h"
#include "audio/PacedOutput.h"
#include "audio/PortAudioDevices.h"
#include "audio/WavFileOutput.h"

namespace dorvu {

namespace {

// Without realtime the output comes back unwrapped and takes writes as fast as it accepts them;
// with it, the output is wrapped in a PacedOutput for `rate`.
std::unique_ptr<AudioOutput> paced(std::unique_ptr<AudioOutput> output, int32_t rate, bool realtime)
{
    if (!realtime)
        return output;
    return std::make_unique<PacedOutput>(std::move(output), rate);
}

// What the console line says of the output that stands in for a failed one.
const char* silentOutputText(bool realtime)
{
    return realtime ? "a silent output paced by the clock" : "a silent output that runs unpaced";
}

// An input device that could not be opened. Its line waits for the first
// read, so that a server whose input nobody uses (the common case on a
// machine without a sound card) prints only the output's line.
class UnopenedInput final : public AudioInput {
public:
    explicit UnopenedInput(std::string line) : line_(std::move(line)) {}
    // The line is printed on the first read only; this read and every later one return -1.
    int32_t read(int16_t*, int32_t) override
    {
        if (!reported_) {
            reported_ = true;
            std::fprintf(stderr, "%s\n", line_.c_str());
        }
        return -1;
    }

private:
    std::string line_;
    bool reported_ = false;
};

} // namespace

// inputBlock_ holds one whole interleaved block (blockSize samples). silentOutput_ is built here,
// so a later output failure needs no allocation.
AudioStreams::AudioStreams(const AudioLayout& layout, std::unique_ptr<AudioInput> input,
                           std::unique_ptr<AudioOutput> output, bool realtime)
    : outputRate(layout.outputRate), inputRate(layout.inputRate),
      inputChannels(layout.inputChannels), outputChannels(layout.outputChannels),
      blockSize(layout.blockSize), inputStream_(std::move(input)),
      outputStream_(std::move(output)), inputBlock_(static_cast<size_t>(layout.blockSize)),
      silentOutput_(paced(std::make_unique<NullOutput>(), layout.outputRate, realtime)),
      realtime_(realtime)
{
}

// With blockSize 1024 and 2 input channels, one read takes 512 frames into inputBlock_ and the
// copy takes samples 0, 2, 4 and so on. A null input, as after close or a replaceInput with null,
// gives -1.
int32_t AudioStreams::readInputBlock(int16_t* destination, int32_t count)
{
    const int32_t framesPerBlock = blockSize / inputChannels;
    if (inputStale) {
        inputFramesRead = inputStream_ ? inputStream_->read(inputBlock_.data(), framesPerBlock) : -1;
        inputStale = 0;
    }
    // A count above one block's frames is cut to it, so the copy never runs past inputBlock_.
    count = std::min(count, framesPerBlock);
    for (int32_t i = 0; i < count; ++i)
        destination[i] = inputBlock_[static_cast<size_t>(i) * inputChannels];
    return inputFramesRead;
}

void AudioStreams::writeOutputBlock(const int16_t* samples)
{
    // The output is handed frames, not samples: 1024 samples over 2 channels are 512 frames.
    if (outputStream_->write(samples, blockSize / outputChannels))
        return;
    // The output failed for good: keep the pass rate with the silent output
    // made in advance, so that not even this pass allocates.
    std::fprintf(stderr, "ERROR: the audio output has failed; going on with %s\n",
                 silentOutputText(realtime_));
    outputStream_ = std::move(silentOutput_);
}

std::unique_ptr<AudioInput> AudioStreams::replaceInput(std::unique_ptr<AudioInput> input)
{
    // What is handed back may be null when there was no input.
    std::swap(input, inputStream_);
    return input;
}

void AudioStreams::close()
{
    outputStream_.reset();
    inputStream_.reset();
}

namespace {

// An input file takes precedence over the device. A file that fails to open gives a null input,
// which reads as -1. A device that fails gives an UnopenedInput, which holds its error line until
// the first read. The 512-byte line is cut short if the error text is long.
std::unique_ptr<AudioInput> openInput(const AudioLayout& layout, const AudioStreamOptions& options)
{
    const int32_t framesPerBlock = layout.blockSize / layout.inputChannels;
    if (!options.inputFile.empty()) {
        auto input = FileInput::open(options.inputFile, layout.inputChannels, framesPerBlock);
        if (!input)
            std::fprintf(stderr, "ERROR: no audio input: every read of the input reports no data\n");
        return input;
    }
    if (!options.deviceInput)
        return std::make_unique<SilentInput>(layout.inputChannels);
    std::string error;
    auto input = openPortAudioInput(layout.inputChannels, layout.inputRate, error);
    if (input)
        return input;
    char line[512];
    std::snprintf(line, sizeof line,
                  "ERROR: cannot open the audio input (%d channels at %d Hz): %s; every read of "
                  "the input reports no data",
                  layout.inputChannels, layout.inputRate, error.c_str());
    return std::make_unique<UnopenedInput>(line);
}

std::unique_ptr<AudioOutput> openOutput(const AudioLayout& layout, const AudioStreamOptions& options)
{
    if (!options.outputFile.empty()) {
        auto file = WavFileOutput::open(options.outputFile, layout.outputChannels, layout.outputRate);
        if (file)
            return paced(std::move(file), layout.outputRate, options.realtime);
        std::fprintf(stderr, "ERROR: going on with %s\n", silentOutputText(options.realtime));
        return paced(std::make_unique<NullOutput>(), layout.outputRate, options.realtime);
    }
    std::string error;
    auto device = openPortAudioOutput(layout.outputChannels, layout.outputRate, error);
    if (device)
        return device;
    std::fprintf(stderr,
                 "ERROR: cannot open the audio output (%d channels at %d Hz): %s; going on with "
                 "%s\n",
                 layout.outputChannels, layout.outputRate, error.c_str(),
                 silentOutputText(options.realtime));
    return paced(std::make_unique<NullOutput>(), layout.outputRate, options.realtime);
}

} // namespace

std::unique_ptr<AudioStreams> openAudioStreams(const AudioLayout& layout,
                                               const AudioStreamOptions& options)
{
    // The input is opened first, so an input file's error line comes before any line about the
    // output.
    auto input = openInput(layout, options);
    auto output = openOutput(layout, options);
    return std::make_unique<AudioStreams>(layout, std::move(input), std::move(output),
                                          options.realtime);
}

} // namespace dorvu
