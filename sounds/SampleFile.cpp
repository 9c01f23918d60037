#include "sounds/SampleFile.h"

#include <cstdio>

#include "audio/AudioStreams.h"
#include "audio/ConsoleText.h"
#include "audio/PassJournal.h"
#include "audio/SampleReader.h"
#include "sounds/FileLookup.h"

namespace dorvu {

SampleFile::SampleFile(SoundContext* context, int32_t listenerHandle,
                       const SpatialSettings* settings, const char* name)
    : ASound(context, listenerHandle, settings)
{
    isRaw = isRawFileName(name);
    const char* searchPath = context->searchPath();
    if (!findFileInPath(name, searchPath, filePath))
        std::printf("WARNING: sample file \"%s\" not found in path \"%s\"\n",
                    consoleText(filePath.c_str()).c_str(), consoleText(searchPath).c_str());
    openFile_ = OpenFileRegistration(identityOfPath(filePath.c_str()));
    // The sound renders at the output rate its creator is about to give it.
    const AudioStreams* streams = context->audioStreams();
    const int32_t outputChannels = streams != nullptr
                                       ? streams->outputChannels
                                       : channelsForMode(settings->spatialization);
    outputFrames_ = blockSize_ / outputChannels;
    reader_ = context->sampleReader();
    openFor(streams != nullptr ? streams->outputRate : sampleRate());
}

void SampleFile::openFor(int32_t rate)
{
    outputRate_ = rate;
    described_ = false;
    stream_ = new SampleStream(filePath, isRaw != 0, outputRate_, outputFrames_);
    if (!reader_->submit(stream_)) {
        std::fprintf(stderr, "ERROR: too many sample files are waiting to be opened; \"%s\" is "
                             "not\n",
                     consoleText(filePath.c_str()).c_str());
        delete stream_;
        stream_ = nullptr;
        return;
    }
    // Where the run must come out the same every time, the console lines
    // of the opening come now, as the sound is made.
    if (reader_->waitsForDisk()) {
        reader_->waitFor([this] {
            return stream_->state.load(std::memory_order_acquire) != SampleStream::opening;
        });
        streamReady();
    }
}

SampleFile::~SampleFile()
{
    letStreamGo();
}

bool SampleFile::streamReady()
{
    if (stream_ == nullptr)
        return false;
    if (described_)
        return true;
    if (stream_->state.load(std::memory_order_acquire) != SampleStream::ready)
        return false;
    const SampleDescription& d = stream_->description;
    channels = d.channels;
    sampleFormat = d.sampleFormat;
    sampleWidth = d.sampleWidth;
    bytesPerSample = d.bytesPerSample;
    bytesPerFrame = d.bytesPerFrame;
    fileRate = d.fileRate;
    fileFramesPerBlock = stream_->fileFramesPerBlock;
    described_ = true;
    return true;
}

bool SampleFile::fileIsUsable() const
{
    return stream_ != nullptr &&
           stream_->state.load(std::memory_order_acquire) == SampleStream::ready;
}

bool SampleFile::readyToRender() const
{
    return stream_ != nullptr &&
           stream_->state.load(std::memory_order_acquire) != SampleStream::failed;
}

bool SampleFile::startPlaying()
{
    // Where the output rate was not known at opening (no streams), or has
    // changed since, the file is opened again for the sound's rate before
    // its first block.
    if (!rendered_ && stream_ != nullptr && sampleRate() != outputRate_ && sampleRate() > 0) {
        letStreamGo();
        openFor(sampleRate());
    }
    return true;
}

void SampleFile::onStop()
{
    rewind();
    reportDryBlocks();
}

void SampleFile::onKill()
{
    letStreamGo();
    openFile_.release();
}

void SampleFile::letStreamGo()
{
    if (stream_ == nullptr)
        return;
    reader_->release(stream_);
    stream_ = nullptr;
}

void SampleFile::rewind()
{
    filePosition_ = 0;
    windowFresh_ = true;
    if (stream_ != nullptr && streamReady() && stream_->ring) {
        reader_->requestRewind(*stream_);
        ++rewindsAsked_;
        rewindPending_ = true;
    }
}

void SampleFile::setChannel(int32_t value)
{
    if (value < -1 || (described_ && value >= channels)) {
        std::printf("WARNING: sound %d: \"%s\" has no channel %d; channel stays %d\n", handle(),
                    consoleText(filePath.c_str()).c_str(), value, channel);
        return;
    }
    channel = value;
}

void SampleFile::reportDryBlocks()
{
    if (dryBlocks_ == dryBlocksReported_)
        return;
    // A file that never opened was silent for the reason its own lines
    // gave, not because the disk was late.
    if (!described_ && !readyToRender()) {
        dryBlocksReported_ = dryBlocks_;
        return;
    }
    std::printf("WARNING: sample file \"%s\" of sound %d played %llu silent blocks: the disk "
                "was late\n",
                consoleText(filePath.c_str()).c_str(), handle(),
                static_cast<unsigned long long>(dryBlocks_ - dryBlocksReported_));
    dryBlocksReported_ = dryBlocks_;
}

void SampleFile::finishAtEnd()
{
    setPlaying(false);
    windowFresh_ = true;
    // A file that cannot start again by itself is rewound for the next play.
    if (restartedForGood_) {
        restartedForGood_ = false;
        rewind();
    }
    reportDryBlocks();
    context()->soundReachedEnd(listenerHandle(), handle());
}

void SampleFile::stopAfterFailure()
{
    // The line that says why is printed already.
    stop();
}

bool SampleFile::produce(PassContext& pass, float* mono)
{
    rendered_ = true;
    if (pass.frames != outputFrames_)
        return false;
    // A replayed session plays empty the blocks that came up empty when it
    // was recorded, and waits for the disk for all others.
    PassJournal* journal = pass.audio != nullptr ? pass.audio->journal : nullptr;
    const bool replaying = journal != nullptr && journal->replaying();
    Take taken = Take::dry;
    if (!replaying || !journal->wasDry(handle())) {
        waitForDisk_ = replaying || reader_->waitsForDisk();
        if (waitForDisk_ && stream_ != nullptr)
            reader_->waitFor([this] {
                return stream_->state.load(std::memory_order_acquire) != SampleStream::opening;
            });
        taken = streamReady() ? blockValues(mono) : Take::dry;
    }
    if (taken == Take::dry) {
        ++dryBlocks_;
        reader_->countDryBlock();
        if (journal != nullptr && !replaying)
            journal->sampleBlockDry(handle());
        return false;
    }
    if (taken == Take::failed) {
        stopAfterFailure();
        return false;
    }
    if (taken == Take::ended)
        finishAtEnd();
    return true;
}

} // namespace dorvu
