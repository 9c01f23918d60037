#include "sounds/RecordFile.h"

#include <cerrno>
#include <cstdio>

#include "audio/AudioStreams.h"
#include "sounds/FileLookup.h"
#include "sounds/RecordingPath.h"
#include "sounds/SampleConversion.h"
#include "spatial/CommandName.h"

namespace dorvu {

RecordFile::RecordFile(SoundContext* db_, int32_t listenerHandle_, const SpatialSettings* settings_,
                       const char* name)
    : ASound(db_, listenerHandle_, settings_)
{
    // The file lands where the lookup points, found or not: an existing
    // entry of that name, else the first directory of the search path.
    findFileInPath(name, db->searchPath(), filePath);
    prepareFileSetup();
    // Made here rather than at the first block, so that no pass allocates.
    inputBuffer.resize(static_cast<size_t>(blockSize));
}

RecordFile::~RecordFile()
{
    closeFile();
    afFreeFileSetup(fileSetup);
}

void RecordFile::prepareFileSetup()
{
    fileSetup = afNewFileSetup();
    afInitFileFormat(fileSetup, AF_FILE_AIFF);
    // The recorder writes one sample per input frame, at the input rate.
    if (const AudioStreams* audio = db->audioStreams()) {
        sampleRate = audio->inputRate;
        if (audio->inputChannels > 0)
            blockSize /= audio->inputChannels;
    }
    afInitChannels(fileSetup, AF_DEFAULT_TRACK, 1);
    afInitRate(fileSetup, AF_DEFAULT_TRACK, sampleRate);
    afInitSampleFormat(fileSetup, AF_DEFAULT_TRACK, AF_SAMPFMT_TWOSCOMP, 16);
    afHandle = nullptr;
}

void RecordFile::handleMessage(osc::ReceivedMessageArgumentIterator args)
{
    if (commandIs(args->AsString(), "record"))
        record();
    else
        ASound::handleMessage(args);
}

void RecordFile::play()
{
    std::printf("play not implemented with RecordFile\n");
}

void RecordFile::stop()
{
    recording = 0;
    closeFile();
}

void RecordFile::pause()
{
    recording = 0;
}

void RecordFile::kill()
{
    killed = 1;
    closeFile();
}

void RecordFile::closeFile()
{
    if (afHandle == nullptr)
        return;
    afCloseFile(afHandle);
    afHandle = nullptr;
}

void RecordFile::record()
{
    // Only one file is ever open: an earlier recording is completed before
    // the file is opened afresh.
    closeFile();
    writeFailureReported_ = false;
    const RecordingOpen opened = openRecordingFile(filePath.c_str());
    if (opened.refusal != RecordingRefusal::None) {
        std::fprintf(stderr, "ERROR: refusing to record to \"%s\": %s\n", filePath.c_str(),
                     refusalText(opened.refusal));
    } else {
        errno = opened.error;
        // The library owns the descriptor from here on, whatever the
        // outcome: afCloseFile closes it, and so does a failed open.
        if (opened.fd >= 0)
            afHandle = afOpenFD(opened.fd, "w", fileSetup);
        if (afHandle == nullptr) {
            std::fprintf(stderr, "ERROR: failed to open sample file \"%s\"\n", filePath.c_str());
            std::perror("afOpenFile");
        }
    }
    // Set whatever the outcome: a later "record" tries again.
    recording = 1;
}

const int16_t* RecordFile::render()
{
    smoothPosition();
    if (!isPlaying())
        return nullptr;
    AudioStreams* audio = db->audioStreams();
    const int32_t status = audio != nullptr ? audio->readInputBlock(inputBuffer.data(), blockSize)
                                            : -1;
    const float gain = distanceGain();
    for (int16_t& sample : inputBuffer)
        sample = toSample(static_cast<double>(gain) * sample);
    if (status == -1)
        return nullptr;
    errno = 0;
    const int written = afWriteFrames(afHandle, AF_DEFAULT_TRACK, inputBuffer.data(), blockSize);
    if (written < blockSize)
        reportWriteFailure(written);
    return nullptr;
}

void RecordFile::reportWriteFailure(int written)
{
    // Once per file: a full disk would otherwise print a line every block.
    if (writeFailureReported_)
        return;
    writeFailureReported_ = true;
    const int error = errno;
    std::fprintf(stderr,
                 "ERROR: failed to write to sample file \"%s\" (%d of %d frames written); "
                 "recording goes on\n",
                 filePath.c_str(), written < 0 ? 0 : written, blockSize);
    if (error != 0) {
        errno = error;
        std::perror("afWriteFrames");
    }
}

} // namespace dorvu
