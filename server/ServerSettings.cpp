/*
 * Turns the run's settings into what the audio side is built from: applyLayout fills the channel
 * counts and input rate from the spatialization mode, and the three Of functions copy fields into
 * the option records of the streams and the sample reader. applyLayout has to run before
 * audioLayoutOf and printLayoutLine, since both read the channel counts it writes, and the array
 * line prints outputChannels.
 */
#include "server/ServerSettings.h"

#include <cstdio>

namespace dorvu {

void applyLayout(ServerSettings& settings)
{
    switch (settings.spatialization) {
    case kModeStereo:
        settings.outputChannels = 2;
        settings.inputChannels = 1;
        // Stereo reads one input channel at twice the output rate: with an srate of 44100 the
        // input rate is 88200.
        settings.inputRate = 2 * settings.srate;
        break;
    case kModeQuad:
        settings.outputChannels = 4;
        settings.inputChannels = 4;
        settings.inputRate = settings.srate;
        break;
    case kModeHrtf:
        // Two channels like stereo, with the input read as in stereo.
        settings.outputChannels = 2;
        settings.inputChannels = 1;
        settings.inputRate = 2 * settings.srate;
        break;
    case kModeArray:
        // One channel per speaker; the input has as many, like quad's, so
        // that one input block lasts as long as one output block.
        settings.outputChannels = channelsFor(settings);
        settings.inputChannels = settings.outputChannels;
        settings.inputRate = settings.srate;
        break;
    default:
        // Binaural and vbap have no layout of their own and run on the mono one.
        settings.outputChannels = 1;
        settings.inputChannels = 1;
        settings.inputRate = settings.srate;
        break;
    }
}

// Stereo and quad get their own word in the general line; any mode that is neither of these nor
// hrtf nor array prints as "no" spatialization.
void printLayoutLine(const ServerSettings& settings)
{
    const char* name = "no";
    if (settings.spatialization == kModeStereo)
        name = "Stereo";
    else if (settings.spatialization == kModeQuad)
        name = "Quad";
    if (settings.spatialization == kModeHrtf) {
        std::printf("Using HRTF spatialization with %d speakers on 2 channels\n",
                    settings.speakerCount);
        return;
    }
    if (settings.spatialization == kModeArray) {
        std::printf("Using Array spatialization with %d speakers on %d channels\n",
                    settings.speakerCount, settings.outputChannels);
        return;
    }
    std::printf("Using %s spatialization with %d speakers\n", name, settings.speakerCount);
}

AudioLayout audioLayoutOf(const ServerSettings& settings)
{
    AudioLayout layout;
    layout.inputChannels = settings.inputChannels;
    layout.inputRate = settings.inputRate;
    layout.outputChannels = settings.outputChannels;
    // The output rate is srate itself in every mode; only the input rate depends on the mode.
    layout.outputRate = settings.srate;
    layout.blockSize = settings.blockSize;
    return layout;
}

AudioStreamOptions streamOptionsOf(const ServerSettings& settings)
{
    AudioStreamOptions options;
    options.outputFile = settings.outputfile;
    options.inputFile = settings.inputfile;
    // Any nonzero realtime counts as paced.
    options.realtime = settings.realtime != 0;
    return options;
}

SampleReaderOptions sampleReaderOptionsOf(const ServerSettings& settings)
{
    SampleReaderOptions options;
    // MiB to bytes: the default 64 becomes 64 << 20 = 67,108,864.
    options.cacheBytes = static_cast<size_t>(settings.samplecache) << 20;
    options.resampler = settings.resampler;
    options.waitForDisk = settings.realtime == 0;
    return options;
}

} // namespace dorvu
