// Reading one block of file frames: from the library or a raw file, looping
// or ending, and the conversion of the first channel to 16-bit samples.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "audio/AudioFileCheck.h"
#include "sounds/FileSampleConversion.h"
#include "sounds/SampleFile.h"

namespace dorvu {

bool SampleFile::fillAudioBlock()
{
    const int32_t n = fileFramesPerBlock;
    errno = 0;
    int got = readFramesGuarded(afHandle, readBuffer.data(), n);
    if (got == kLibraryThrew)
        return abandonAfterThrow();
    if (got < 0)
        return failRead(false);
    while (got < n && looping) {
        if (!rewindGuarded(afHandle))
            return failRead(false);
        const int more = readFramesGuarded(
            afHandle, readBuffer.data() + static_cast<size_t>(got) * bytesPerFrame, n - got);
        if (more == kLibraryThrew)
            return abandonAfterThrow();
        if (more <= 0)
            return failRead(more == 0);
        got += more;
    }
    convertBlock(std::min(got, n));
    if (got < n)
        finishAtEnd();
    return true;
}

bool SampleFile::fillRawBlock()
{
    auto* bytes = reinterpret_cast<unsigned char*>(sampleBuffer.data());
    const ssize_t want = static_cast<ssize_t>(fileFramesPerBlock) * 2;
    errno = 0;
    ssize_t got = ::read(rawFd, bytes, static_cast<size_t>(want));
    if (got < 0)
        return failRead(false);
    if (got >= want)
        return true;
    // Half a sample at the end of the file is dropped: the next bytes, a
    // repetition or silence, start at the last whole sample.
    got &= ~static_cast<ssize_t>(1);
    while (got < want && looping) {
        if (::lseek(rawFd, 0, SEEK_SET) < 0)
            return failRead(false);
        const ssize_t more = ::read(rawFd, bytes + got, static_cast<size_t>(want - got));
        if (more < 0)
            return failRead(false);
        const ssize_t before = got;
        got += more;
        if (got < want)
            got &= ~static_cast<ssize_t>(1);
        // A file without one whole sample cannot fill a looping block.
        if (got == before)
            return failRead(true);
    }
    if (got < want) {
        std::fill(sampleBuffer.begin() + got / 2, sampleBuffer.end(), 0);
        finishAtEnd();
    }
    return true;
}

void SampleFile::convertBlock(int32_t frames)
{
    const unsigned char* frame = readBuffer.data();
    for (int32_t j = 0; j < frames; ++j, frame += bytesPerFrame)
        sampleBuffer[static_cast<size_t>(j)] = firstChannelSample(frame, sampleWidth, sampleFormat);
    // Frames the file did not deliver are silent.
    std::fill(sampleBuffer.begin() + frames, sampleBuffer.end(), 0);
}

void SampleFile::finishAtEnd()
{
    stop();
    context()->soundReachedEnd(listenerHandle(), handle());
}

bool SampleFile::failRead(bool endedEarly)
{
    // A rewound file that yields nothing sets no error of its own, nor does
    // the library always; the line must not then say "Success".
    if (endedEarly)
        errno = ENODATA;
    else if (errno == 0)
        errno = EIO;
    std::perror(filePath.c_str());
    stop();
    return false;
}

bool SampleFile::abandonAfterThrow()
{
    std::fprintf(stderr, "ERROR: the audio file library failed while reading \"%s\"\n",
                 filePath.c_str());
    setPlaying(false);
    afHandle = AF_NULL_FILEHANDLE;
    return false;
}

} // namespace dorvu
