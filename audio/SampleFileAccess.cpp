/*
 * Opens a sample file and reads its frames as interleaved 16-bit samples, either as headerless raw
 * bytes through system calls or through the audio file library. open always closes any earlier
 * file first, then takes one of the two paths. read and rewind dispatch on whichever of rawFd_ and
 * afHandle_ is set, and fail with EBADF when neither is. Raw reads carry an odd trailing byte from
 * one call to the next in pendingByte_. Library reads go through the reused bytes_ buffer, at most
 * chunkFrames_ frames at a time, and convert each sample with fileSample.
 */
#include "audio/SampleFileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "audio/AudioFileCheck.h"
#include "audio/ConsoleText.h"
#include "audio/FileSampleConversion.h"

namespace dorvu {

namespace {

// Identifies a file by device, inode, size and modification time in nanoseconds; for example,
// tv_sec 10 and tv_nsec 5 give 10000000005.
FileVersion versionOf(const struct stat& status)
{
    FileVersion v;
    v.device = status.st_dev;
    v.inode = status.st_ino;
    v.size = static_cast<int64_t>(status.st_size);
    v.modifiedNanos =
        static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return v;
}

} // namespace

bool SampleFileAccess::open(const std::string& path, bool isRaw, int32_t outputRate)
{
    // Releases a previous descriptor or library handle so that isOpen reflects only the new file.
    close();
    path_ = path;
    if (isRaw) {
        openRaw(path, outputRate);
        return rawFd_ != -1;
    }
    return openLibrary(path);
}

void SampleFileAccess::openRaw(const std::string& path, int32_t outputRate)
{
    // Not blocking: a pipe without a writer must not stop the reader; it
    // reads as an empty file.
    rawFd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // If fstat fails, status stays zeroed: the version is all zeros, the file is not regular and
    // its length is unknown.
    struct stat status {};
    // A directory opens read-only but holds no samples, so it is closed and reported as EISDIR for
    // the printed system error.
    if (rawFd_ != -1 && ::fstat(rawFd_, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(rawFd_);
        rawFd_ = -1;
        errno = EISDIR;
    }
    if (rawFd_ == -1) {
        std::fprintf(stderr, "ERROR: failed to open sample file \"%s\"\n",
                     consoleText(path.c_str()).c_str());
        printSystemError(path.c_str());
        return;
    }
    // The raw rate is the output rate, so raw files are never resampled.
    description_ = SampleDescription{};
    description_.sampleFormat = AF_SAMPFMT_TWOSCOMP;
    description_.fileRate = outputRate;
    version_ = versionOf(status);
    regular_ = S_ISREG(status.st_mode);
    // Half a sample at the end of the file is dropped, also when looping.
    frameCount_ = regular_ ? static_cast<int64_t>(status.st_size) / 2 : -1;
    // Cleared so that no byte from an earlier file is prepended.
    pendingByte_ = -1;
}

bool SampleFileAccess::openLibrary(const std::string& path)
{
    const OpenedAudioFile opened = openAudioFileForReading(path.c_str());
    afHandle_ = opened.handle;
    if (afHandle_ == AF_NULL_FILEHANDLE) {
        std::fprintf(stderr, "ERROR: failed to open sample file \"%s\"\n",
                     consoleText(path.c_str()).c_str());
        // An empty problem means the checker found nothing, so errno from the library call is the
        // only cause to print.
        if (opened.problem.empty())
            std::perror("afOpenFile");
        else
            std::fprintf(stderr, "ERROR: \"%s\" is malformed: %s\n",
                         consoleText(path.c_str()).c_str(),
                         opened.problem.c_str());
        return false;
    }
    SampleDescription d;
    d.channels = afGetChannels(afHandle_, AF_DEFAULT_TRACK);
    int format = 0;
    int width = 0;
    afGetSampleFormat(afHandle_, AF_DEFAULT_TRACK, &format, &width);
    d.sampleFormat = format;
    d.sampleWidth = width;
    const double rate = afGetRate(afHandle_, AF_DEFAULT_TRACK);
    // A rate that is not a number or does not fit 32 bits fails like one
    // below 1 Hz, instead of converting to an arbitrary integer.
    d.fileRate = usableRate(rate) ? static_cast<int32_t>(rate) : 0;

    // Every check runs, so each problem prints its own line before the file is refused.
    bool usable = true;
    if (d.sampleWidth == 8 || d.sampleWidth == 16) {
        d.bytesPerSample = d.sampleWidth / 8;
    } else {
        std::fprintf(stderr,
                     "ERROR: \"%s\" has unsupported width of %d bits (only 8 and 16 are "
                     "supported\n",
                     consoleText(path.c_str()).c_str(), d.sampleWidth);
        usable = false;
    }
    if (d.sampleFormat != AF_SAMPFMT_TWOSCOMP && d.sampleFormat != AF_SAMPFMT_UNSIGNED) {
        std::fprintf(stderr,
                     "ERROR: \"%s\" is in an unsupported format (only 2scomp and unsigned are "
                     "supported)\n",
                     consoleText(path.c_str()).c_str());
        usable = false;
    }
    if (d.fileRate < 1) {
        std::fprintf(stderr, "ERROR: problem getting sample rate for \"%s\"\n",
                     consoleText(path.c_str()).c_str());
        usable = false;
    }
    // A file of no channels gives frames of no bytes; the library fails on
    // reading it.
    if (d.channels < 1) {
        std::fprintf(stderr, "ERROR: \"%s\" has an unsupported channel count of %d\n",
                     consoleText(path.c_str()).c_str(), d.channels);
        usable = false;
    }
    if (!usable) {
        // Clearing the handle leaves nothing open when open returns false.
        closeGuarded(afHandle_);
        afHandle_ = AF_NULL_FILEHANDLE;
        return false;
    }
    // For example, two channels of 16 bits give 4 bytes per frame.
    d.bytesPerFrame = d.bytesPerSample * d.channels;
    description_ = d;
    const AFframecount count = afGetFrameCount(afHandle_, AF_DEFAULT_TRACK);
    frameCount_ = count >= 0 ? static_cast<int64_t>(count) : -1;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        version_ = versionOf(status);
        regular_ = S_ISREG(status.st_mode);
    }
    // The library's frames are read in pieces of at most 256 KiB.
    chunkFrames_ = std::max<int64_t>(1, std::min<int64_t>(kReadChunkFrames,
                                                          (int64_t{256} << 10) / d.bytesPerFrame));
    // Frames of 2000 bytes give 131 frames per piece, while 4-byte frames stay capped at 4096; the
    // buffer is sized on the first read.
    bytes_.clear();
    return true;
}

void SampleFileAccess::close()
{
    if (rawFd_ != -1) {
        ::close(rawFd_);
        rawFd_ = -1;
    }
    if (afHandle_ != AF_NULL_FILEHANDLE) {
        closeGuarded(afHandle_);
        afHandle_ = AF_NULL_FILEHANDLE;
    }
}

int64_t SampleFileAccess::read(int16_t* out, int64_t frames)
{
    if (rawFd_ != -1)
        return readRaw(out, frames);
    if (afHandle_ != AF_NULL_FILEHANDLE)
        return readLibrary(out, frames);
    errno = EBADF;
    return -1;
}

int64_t SampleFileAccess::readRaw(int16_t* out, int64_t frames)
{
    // Raw bytes land in `out` unconverted, so samples keep the file's byte layout as the host
    // reads it.
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    size_t have = 0;
    // The leftover byte goes first so that the bytes pair up into samples as in the file.
    if (pendingByte_ >= 0) {
        bytes[0] = static_cast<unsigned char>(pendingByte_);
        have = 1;
    }
    const size_t want = static_cast<size_t>(frames) * 2;
    errno = 0;
    const ssize_t got = ::read(rawFd_, bytes + have, want - have);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return kWouldBlock;
        return -1;
    }
    // Any pending byte is half a sample at the end and is dropped.
    if (got == 0) {
        // The end: an odd byte left over is half a sample, dropped.
        pendingByte_ = -1;
        return 0;
    }
    have += static_cast<size_t>(got);
    // With a pending byte and 5 bytes read, `have` is 6, giving 3 frames and nothing kept; with 5
    // bytes alone, 2 frames are returned and byte 4 is kept.
    pendingByte_ = have % 2 != 0 ? bytes[have - 1] : -1;
    // A single byte makes no frame; it is reported as would-block rather than as the end, so the
    // caller reads again.
    if (have / 2 == 0)
        return kWouldBlock;
    return static_cast<int64_t>(have / 2);
}

int64_t SampleFileAccess::readLibrary(int16_t* out, int64_t frames)
{
    const int32_t channels = description_.channels;
    const int32_t width = description_.sampleWidth;
    const int32_t format = description_.sampleFormat;
    const int64_t chunk = std::min(frames, chunkFrames_);
    // Sized for a full piece even when fewer frames are asked for, so the capacity is reused
    // across reads.
    bytes_.resize(static_cast<size_t>(chunkFrames_ * description_.bytesPerFrame));
    errno = 0;
    const int got = readFramesGuarded(afHandle_, bytes_.data(), static_cast<int>(chunk));
    if (got == kLibraryThrew) {
        std::fprintf(stderr, "ERROR: the audio file library failed while reading \"%s\"\n",
                     path_.c_str());
        // A handle whose call threw is in no known state: given up, not
        // closed.
        afHandle_ = AF_NULL_FILEHANDLE;
        return kGivenUp;
    }
    if (got < 0) {
        // The library can fail without setting errno; EIO gives callers a cause to print.
        if (errno == 0)
            errno = EIO;
        return -1;
    }
    // Each frame holds `channels` samples, read bytesPerSample apart.
    const int64_t samples = static_cast<int64_t>(got) * channels;
    const unsigned char* in = bytes_.data();
    for (int64_t s = 0; s < samples; ++s, in += description_.bytesPerSample)
        out[s] = fileSample(in, width, format);
    return got;
}

bool SampleFileAccess::rewind()
{
    if (rawFd_ != -1) {
        // The kept byte belongs to the old position.
        pendingByte_ = -1;
        // lseek fails on a pipe, so a pipe cannot be rewound and errno comes from lseek.
        return ::lseek(rawFd_, 0, SEEK_SET) == 0;
    }
    if (afHandle_ != AF_NULL_FILEHANDLE) {
        errno = 0;
        if (rewindGuarded(afHandle_))
            return true;
        if (errno == 0)
            errno = EIO;
        return false;
    }
    // Reached when nothing is open, including after the library handle was given up.
    errno = EBADF;
    return false;
}

} // namespace dorvu
