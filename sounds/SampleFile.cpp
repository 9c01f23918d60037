#include "sounds/SampleFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "audio/AudioFileCheck.h"
#include "audio/AudioStreams.h"
#include "sounds/FileLookup.h"
#include "sounds/SampleConversion.h"

namespace dorvu {

SampleFile::SampleFile(SoundContext* context, int32_t listenerHandle,
                       const SpatialSettings* settings, const char* name)
    : ASound(context, listenerHandle, settings)
{
    isRaw = isRawFileName(name);
    const char* searchPath = context->searchPath();
    if (!findFileInPath(name, searchPath, filePath))
        std::printf("WARNING: sample file \"%s\" not found in path \"%s\"\n", filePath.c_str(),
                    searchPath);
    if (isRaw)
        openRawFile();
    else
        openAudioFile();
    // The block buffers are made now, for the output rate the creator is
    // about to give the sound, so that no rendered block allocates.
    if (const AudioStreams* streams = context->audioStreams(); streams != nullptr && fileIsOpen())
        prepareBlockBuffers(streams->outputRate, streams->outputChannels);
}

SampleFile::~SampleFile()
{
    closeFile();
}

void SampleFile::openRawFile()
{
    // Not blocking: a pipe without a writer must not stop the server; it
    // reads as an empty file.
    rawFd = ::open(filePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (rawFd != -1 && ::fstat(rawFd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(rawFd);
        rawFd = -1;
        errno = EISDIR;
    }
    if (rawFd == -1) {
        std::fprintf(stderr, "ERROR: failed to open sample file \"%s\"\n", filePath.c_str());
        std::perror(filePath.c_str());
    }
    channels = 1;
    sampleFormat = AF_SAMPFMT_TWOSCOMP;
    sampleWidth = 16;
    bytesPerSample = 2;
    bytesPerFrame = 2;
    fileRate = -1;
}

void SampleFile::openAudioFile()
{
    const OpenedAudioFile opened = openAudioFileForReading(filePath.c_str());
    afHandle = opened.handle;
    if (afHandle == AF_NULL_FILEHANDLE) {
        std::fprintf(stderr, "ERROR: failed to open sample file \"%s\"\n", filePath.c_str());
        if (opened.problem.empty())
            std::perror("afOpenFile");
        else
            std::fprintf(stderr, "ERROR: \"%s\" is malformed: %s\n", filePath.c_str(),
                         opened.problem.c_str());
        return;
    }
    channels = afGetChannels(afHandle, AF_DEFAULT_TRACK);
    int format = 0;
    int width = 0;
    afGetSampleFormat(afHandle, AF_DEFAULT_TRACK, &format, &width);
    sampleFormat = format;
    sampleWidth = width;
    const double rate = afGetRate(afHandle, AF_DEFAULT_TRACK);
    // A rate that is not a number or does not fit 32 bits fails like one
    // below 1 Hz, instead of converting to an arbitrary integer.
    fileRate = usableRate(rate) ? static_cast<int32_t>(rate) : 0;

    bool usable = true;
    if (sampleWidth == 8 || sampleWidth == 16) {
        bytesPerSample = sampleWidth / 8;
    } else {
        std::fprintf(stderr,
                     "ERROR: \"%s\" has unsupported width of %d bits (only 8 and 16 are "
                     "supported\n",
                     filePath.c_str(), sampleWidth);
        usable = false;
    }
    if (sampleFormat != AF_SAMPFMT_TWOSCOMP && sampleFormat != AF_SAMPFMT_UNSIGNED) {
        std::fprintf(stderr,
                     "ERROR: \"%s\" is in an unsupported format (only 2scomp and unsigned are "
                     "supported)\n",
                     filePath.c_str());
        usable = false;
    }
    if (fileRate < 1) {
        std::fprintf(stderr, "ERROR: problem getting sample rate for \"%s\"\n", filePath.c_str());
        usable = false;
    }
    // A file of no channels gives frames of no bytes; the library fails on
    // reading it.
    if (channels < 1) {
        std::fprintf(stderr, "ERROR: \"%s\" has an unsupported channel count of %d\n",
                     filePath.c_str(), channels);
        usable = false;
    }
    if (!usable) {
        closeGuarded(afHandle);
        afHandle = AF_NULL_FILEHANDLE;
        return;
    }
    bytesPerFrame = bytesPerSample * channels;
}

bool SampleFile::prepareBlockBuffers(int32_t rate, int32_t outputChannels)
{
    if (rate < 1 || outputChannels < 1)
        return false;
    if (isRaw)
        fileRate = rate;
    const int64_t framesPerOutputBlock = blockSize_ / outputChannels;
    // A block too short to hold one file frame still takes one, so that a
    // file of a very low rate advances and ends.
    const int64_t frames = std::max<int64_t>(
        1, framesPerOutputBlock * static_cast<int64_t>(fileRate) / rate);
    const int64_t bytes = frames * bytesPerFrame;
    if (bytes > kMaxFileBytesPerBlock) {
        std::fprintf(stderr,
                     "ERROR: \"%s\" would need %lld bytes of file data per block at %d Hz (at "
                     "most %lld are supported)\n",
                     filePath.c_str(), static_cast<long long>(bytes), rate,
                     static_cast<long long>(kMaxFileBytesPerBlock));
        closeFile();
        buffersReady_ = false;
        return false;
    }
    fileFramesPerBlock = static_cast<int32_t>(frames);
    if (!isRaw)
        readBuffer.assign(static_cast<size_t>(bytes), 0);
    sampleBuffer.assign(static_cast<size_t>(frames), 0);
    preparedRate_ = rate;
    buffersReady_ = true;
    return true;
}

bool SampleFile::startPlaying()
{
    if (rewindPending_ && afHandle != AF_NULL_FILEHANDLE)
        rewindGuarded(afHandle);
    rewindPending_ = false;
    // Sizing follows the rate the sound has at its first block. Where it was
    // not known at opening, or has changed since, the buffers are made now,
    // during dispatch, rather than in the pass that renders.
    if (!firstBlockRendered_ && fileIsOpen() &&
        (!buffersReady_ || preparedRate_ != sampleRate())) {
        const AudioStreams* streams = context()->audioStreams();
        prepareBlockBuffers(sampleRate(), streams != nullptr
                                              ? streams->outputChannels
                                              : channelsForMode(settings()->spatialization));
    }
    return true;
}

void SampleFile::onStop()
{
    if (isRaw) {
        if (rawFd != -1)
            ::lseek(rawFd, 0, SEEK_SET);
    } else if (afHandle != AF_NULL_FILEHANDLE) {
        // The library rebuilds its decoding chain, allocating, on every seek.
        // Nothing reads the file before the next "play", so the rewind waits
        // for it and stays out of the block that reached the end.
        rewindPending_ = true;
    }
}

void SampleFile::onKill()
{
    closeFile();
}

void SampleFile::closeFile()
{
    if (rawFd != -1) {
        ::close(rawFd);
        rawFd = -1;
    }
    if (afHandle != AF_NULL_FILEHANDLE) {
        closeGuarded(afHandle);
        afHandle = AF_NULL_FILEHANDLE;
    }
}

bool SampleFile::produce(PassContext& context, float* mono)
{
    if (!buffersReady_)
        return false;
    firstBlockRendered_ = true;
    if (!(isRaw ? fillRawBlock() : fillAudioBlock()))
        return false;

    const int32_t frames = context.frames;
    const int64_t lastIndex = fileFramesPerBlock - 1;
    const bool equalRates = fileRate == preparedRate_;
    const int16_t* source = sampleBuffer.data();
    for (int32_t i = 0; i < frames; ++i) {
        // The nearest earlier file frame; the last frames of a block may
        // reach one past the frames read, and take the last one instead.
        const int64_t pick = equalRates ? i : int64_t{i} * fileRate / preparedRate_;
        mono[i] = source[std::min(pick, lastIndex)];
    }
    return true;
}

} // namespace dorvu
