/*
 * Opens an audio file through the audio file library's guarded wrappers and serves it as an input
 * device. open checks the channel count, the rate and the scratch size per block, then asks the
 * library for 16-bit two's complement samples in host byte order, and only then builds the object.
 * Each read clamps the request to the block size, fills the scratch buffer through readLooping,
 * which rewinds at the end of the file, and spreads the first channel of each file frame over
 * every input channel.
 */
#include "audio/FileInput.h"

#include <algorithm>
#include <cstdio>

#include "audio/AudioFileCheck.h"

namespace dorvu {

namespace {

int hostByteOrder()
{
    // The first byte in memory of the value 1 is 1 only on a little-endian host.
    const uint16_t probe = 1;
    return *reinterpret_cast<const unsigned char*>(&probe) == 1 ? AF_BYTEORDER_LITTLEENDIAN
                                                                 : AF_BYTEORDER_BIGENDIAN;
}

} // namespace

std::unique_ptr<FileInput> FileInput::open(const std::string& path, int32_t inputChannels,
                                           int32_t maxFramesPerRead)
{
    const OpenedAudioFile opened = openAudioFileForReading(path.c_str());
    AFfilehandle file = opened.handle;
    if (file == AF_NULL_FILEHANDLE) {
        std::fprintf(stderr, "ERROR: failed to open input file \"%s\"\n", path.c_str());
        if (!opened.problem.empty())
            std::fprintf(stderr, "ERROR: \"%s\" is malformed: %s\n", path.c_str(),
                         opened.problem.c_str());
        return nullptr;
    }
    const int channels = afGetChannels(file, AF_DEFAULT_TRACK);
    // The rate is not used, but a file without one is broken, and reading
    // compressed audio at no rate fails inside the library.
    if (channels < 1 || !usableRate(afGetRate(file, AF_DEFAULT_TRACK))) {
        std::fprintf(stderr, "ERROR: input file \"%s\" declares %d channels at %g Hz\n",
                     path.c_str(), channels, afGetRate(file, AF_DEFAULT_TRACK));
        closeGuarded(file);
        return nullptr;
    }
    // Computed in 64 bits so that frames times channels cannot overflow; for example 1024 frames
    // of 2 channels need 1024 × 2 × 2 = 4096 bytes.
    const int64_t scratchBytes =
        static_cast<int64_t>(maxFramesPerRead) * channels * static_cast<int64_t>(sizeof(int16_t));
    if (scratchBytes > kMaxFileBytesPerBlock) {
        std::fprintf(stderr,
                     "ERROR: input file \"%s\" would need %lld bytes per block for its %d "
                     "channels (at most %lld are supported)\n",
                     path.c_str(), static_cast<long long>(scratchBytes), channels,
                     static_cast<long long>(kMaxFileBytesPerBlock));
        closeGuarded(file);
        return nullptr;
    }
    // Fixing the virtual format here is what lets read treat the scratch buffer as plain int16_t
    // samples.
    if (afSetVirtualSampleFormat(file, AF_DEFAULT_TRACK, AF_SAMPFMT_TWOSCOMP, 16) != 0 ||
        afSetVirtualByteOrder(file, AF_DEFAULT_TRACK, hostByteOrder()) != 0) {
        std::fprintf(stderr, "ERROR: input file \"%s\" cannot be converted to 16-bit samples\n",
                     path.c_str());
        closeGuarded(file);
        return nullptr;
    }
    return std::unique_ptr<FileInput>(
        new FileInput(path, file, opened.identity, channels, inputChannels, maxFramesPerRead));
}

// Constructing openFile_ registers the file's identity for as long as this object lives; scratch_
// holds one block, maxFramesPerRead × fileChannels samples.
FileInput::FileInput(std::string path, AFfilehandle file, const FileIdentity& identity,
                     int32_t fileChannels, int32_t inputChannels, int32_t maxFramesPerRead)
    : path_(std::move(path)), file_(file), fileChannels_(fileChannels),
      inputChannels_(inputChannels), maxFrames_(maxFramesPerRead),
      scratch_(static_cast<size_t>(maxFramesPerRead) * static_cast<size_t>(fileChannels)),
      openFile_(identity)
{
}

FileInput::~FileInput()
{
    // The handle is null here only after a library failure during a read, when it was given up.
    if (file_ != AF_NULL_FILEHANDLE)
        closeGuarded(file_);
}

int32_t FileInput::readLooping(int32_t frames)
{
    int32_t got = 0;
    // Set by a rewind and cleared by any frames read, so two empty reads in a row end the loop
    // instead of rewinding forever.
    bool rewound = false;
    // A 100-frame file asked for 256 frames: 100 read, an empty read, a rewind, 100 more, another
    // rewind, then the last 56, returning 256.
    while (got < frames) {
        const int n = readFramesGuarded(
            file_, scratch_.data() + static_cast<size_t>(got) * fileChannels_, frames - got);
        if (n == kLibraryThrew) {
            // The handle is in no known state: give it up unclosed.
            std::fprintf(stderr, "ERROR: the audio file library failed while reading \"%s\"\n",
                         path_.c_str());
            file_ = AF_NULL_FILEHANDLE;
            return -1;
        }
        if (n > 0) {
            got += static_cast<int32_t>(n);
            rewound = false;
            continue;
        }
        // A file that yields nothing right after a rewind has no audio at all.
        if (rewound || !rewindGuarded(file_))
            return got > 0 ? got : -1;
        rewound = true;
    }
    return got;
}

int32_t FileInput::read(int16_t* samples, int32_t frames)
{
    if (file_ == AF_NULL_FILEHANDLE)
        return -1;
    const AudioFileMessageScope scope(libraryMessages_);
    // Clamping keeps the read within the scratch buffer, which holds maxFrames_ frames.
    frames = std::min(frames, maxFrames_);
    const int32_t got = readLooping(frames);
    // A short read, even a partial one, counts as failure, and the error line is printed only once
    // per input.
    if (got < frames) {
        if (!reported_) {
            reported_ = true;
            std::fprintf(stderr, "ERROR: input file \"%s\" holds no readable audio; "
                                 "the audio input reports no data\n",
                         path_.c_str());
        }
        return -1;
    }
    for (int32_t i = 0; i < frames; ++i) {
        // Only the first sample of each file frame is kept; with a stereo file and four input
        // channels, each input frame holds that one sample four times.
        const int16_t first = scratch_[static_cast<size_t>(i) * fileChannels_];
        std::fill_n(samples + static_cast<size_t>(i) * inputChannels_, inputChannels_, first);
    }
    return frames;
}

} // namespace dorvu
