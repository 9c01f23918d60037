#include "sounds/RecordFile.h"

#include <cerrno>
#include <cstdio>

#include "audio/AudioStreams.h"
#include "sounds/FileLookup.h"
#include "sounds/RecordingPath.h"
#include "sounds/SampleConversion.h"

namespace dorvu {

RecordFile::RecordFile(SoundContext* context, int32_t listenerHandle,
                       const SpatialSettings* settings, const char* name)
    : ASound(context, listenerHandle, settings)
{
    // The file lands where the lookup points, found or not: an existing
    // entry of that name, else the first directory of the search path.
    findFileInPath(name, context->searchPath(), filePath_);
    libraryMessages_.setPath(filePath_.c_str());
    prepareFileSetup();
    // Made here rather than at the first block, so that no pass allocates.
    inputBuffer_.resize(static_cast<size_t>(blockSize_));
}

RecordFile::~RecordFile()
{
    closeFile();
    afFreeFileSetup(fileSetup_);
}

void RecordFile::prepareFileSetup()
{
    fileSetup_ = afNewFileSetup();
    afInitFileFormat(fileSetup_, AF_FILE_AIFF);
    // The recorder writes one sample per input frame, at the input rate.
    if (const AudioStreams* audio = context()->audioStreams()) {
        setSampleRate(audio->inputRate);
        if (audio->inputChannels > 0)
            blockSize_ /= audio->inputChannels;
    }
    afInitChannels(fileSetup_, AF_DEFAULT_TRACK, 1);
    afInitRate(fileSetup_, AF_DEFAULT_TRACK, sampleRate());
    afInitSampleFormat(fileSetup_, AF_DEFAULT_TRACK, AF_SAMPFMT_TWOSCOMP, 16);
    afHandle_ = nullptr;
}

bool RecordFile::startPlaying()
{
    std::printf("play not implemented with RecordFile\n");
    return false;
}

void RecordFile::closeFile()
{
    if (afHandle_ == nullptr)
        return;
    const AudioFileMessageScope scope(libraryMessages_);
    afCloseFile(afHandle_);
    afHandle_ = nullptr;
    openFile_.release();
    headerUpdate_ = AiffHeaderUpdate();
}

void RecordFile::record()
{
    // Only one file is ever open: an earlier recording is completed before
    // the file is opened afresh.
    closeFile();
    writeFailureReported_ = false;
    framesWritten_ = 0;
    framesSinceUpdate_ = 0;
    const RecordingOpen opened = openRecordingFile(filePath_.c_str());
    if (opened.refusal != RecordingRefusal::None) {
        std::fprintf(stderr, "ERROR: refusing to record to \"%s\": %s\n", shownPath().c_str(),
                     refusalText(opened.refusal));
    } else {
        errno = opened.error;
        // The library owns the descriptor from here on, whatever the
        // outcome: afCloseFile closes it, and so does a failed open.
        if (opened.fd >= 0) {
            libraryMessages_.reset();
            const AudioFileMessageScope scope(libraryMessages_);
            const FileIdentity identity = identityOf(opened.fd);
            afHandle_ = afOpenFD(opened.fd, "w", fileSetup_);
            if (afHandle_ != nullptr) {
                openFile_ = OpenFileRegistration(identity);
                headerUpdate_ = AiffHeaderUpdate(opened.fd);
            }
        }
        if (afHandle_ == nullptr) {
            std::fprintf(stderr, "ERROR: failed to open recording \"%s\"\n", shownPath().c_str());
            std::perror("afOpenFile");
        }
    }
    // Set whatever the outcome: a later "record" tries again.
    setPlaying(true);
}

bool RecordFile::produce(PassContext& context, float*)
{
    AudioStreams* audio = context.audio;
    const int32_t status =
        audio != nullptr ? audio->readInputBlock(inputBuffer_.data(), blockSize_) : -1;
    const double gain = context.distanceGain;
    for (int16_t& sample : inputBuffer_)
        sample = toSample(gain * sample);
    if (status == -1 || reachedSizeLimit())
        return false;
    const AudioFileMessageScope scope(libraryMessages_);
    errno = 0;
    const int written = afWriteFrames(afHandle_, AF_DEFAULT_TRACK, inputBuffer_.data(), blockSize_);
    if (written < blockSize_)
        reportWriteFailure(written);
    if (written > 0) {
        framesWritten_ += written;
        framesSinceUpdate_ += written;
    }
    updateHeaderNowAndThen();
    return false;
}

void RecordFile::updateHeaderNowAndThen()
{
    const bool first = framesWritten_ > 0 && framesWritten_ == framesSinceUpdate_;
    if (!first && framesSinceUpdate_ < sampleRate())
        return;
    framesSinceUpdate_ = 0;
    headerUpdate_.update(framesWritten_, static_cast<int>(sizeof(int16_t)));
}

bool RecordFile::reachedSizeLimit()
{
    if (framesWritten_ + blockSize_ <= maxFrames_)
        return false;
    std::fprintf(stderr,
                 "ERROR: recording \"%s\" reached the most an AIFF file can hold (%lld frames); "
                 "the file is complete and recording stops\n",
                 shownPath().c_str(), static_cast<long long>(framesWritten_));
    stop();
    return true;
}

void RecordFile::reportWriteFailure(int written)
{
    // Once per file: a full disk would otherwise print a line every block.
    if (writeFailureReported_)
        return;
    writeFailureReported_ = true;
    const int error = errno;
    std::fprintf(stderr,
                 "ERROR: failed to write to recording \"%s\" (%d of %d frames written); "
                 "recording goes on\n",
                 shownPath().c_str(), written < 0 ? 0 : written, blockSize_);
    if (error != 0) {
        errno = error;
        std::perror("afWriteFrames");
    }
}

} // namespace dorvu
