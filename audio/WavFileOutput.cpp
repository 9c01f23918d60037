/*
 * Writes output as a 16-bit PCM WAV file. open creates or empties the file and writes a 44-byte
 * header whose size fields describe empty data. Each write puts its block right after the data
 * already written, then rewrites both size fields. Once the 32-bit size limit would be passed,
 * blocks are dropped. A failed write is reported once and writing goes on; write returns true on
 * every path.
 */
#include "audio/WavFileOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace dorvu {

namespace {

constexpr uint32_t kHeaderBytes = 44;
constexpr uint32_t kRiffSizeOffset = 4;
constexpr uint32_t kDataSizeOffset = 40;
// The 32-bit size fields of a WAV file end here.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - kHeaderBytes;

void putLittle16(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void putLittle32(unsigned char* p, uint32_t v)
{
    putLittle16(p, v & 0xFFFF);
    putLittle16(p + 2, v >> 16);
}

// Block align is two bytes per channel. For stereo at 22050 Hz that gives a block align of 4 and a
// byte rate of 88200. The RIFF size starts at 36, the data size at 0.
std::array<unsigned char, kHeaderBytes> makeHeader(int32_t channels, int32_t sampleRate)
{
    std::array<unsigned char, kHeaderBytes> h{};
    const auto blockAlign = static_cast<uint32_t>(channels) * 2;
    std::memcpy(&h[0], "RIFF", 4);
    putLittle32(&h[4], kHeaderBytes - 8);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    putLittle32(&h[16], 16);  // size of the format chunk
    putLittle16(&h[20], 1);   // PCM
    putLittle16(&h[22], static_cast<uint32_t>(channels));
    putLittle32(&h[24], static_cast<uint32_t>(sampleRate));
    putLittle32(&h[28], static_cast<uint32_t>(sampleRate) * blockAlign);
    putLittle16(&h[32], blockAlign);
    putLittle16(&h[34], 16);  // bits per sample
    std::memcpy(&h[36], "data", 4);
    putLittle32(&h[40], 0);
    return h;
}

bool hostIsLittleEndian()
{
    // Stores 1 in two bytes and reads the first byte back, which is 1 only on a little-endian
    // host.
    const uint16_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// Writes at an explicit offset, so that a failed write (a full disk) never
// shifts the samples that follow it against the header.
bool writeAt(int fd, const void* data, size_t size, uint64_t offset)
{
    const auto* p = static_cast<const unsigned char*>(data);
    // pwrite may write only part of the data, so the loop goes on from where it stopped. A return
    // of 0 counts as failure, so the loop cannot spin forever.
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n <= 0)
            return false;
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::unique_ptr<WavFileOutput> WavFileOutput::open(const std::string& path, int32_t channels,
                                                   int32_t sampleRate)
{
    // O_TRUNC drops any older contents, which would otherwise sit beyond the new header.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "ERROR: failed to open output file \"%s\"\n", path.c_str());
        std::perror(path.c_str());
        return nullptr;
    }
    const auto header = makeHeader(channels, sampleRate);
    if (!writeAt(fd, header.data(), header.size(), 0)) {
        std::fprintf(stderr, "ERROR: failed to write output file \"%s\"\n", path.c_str());
        std::perror(path.c_str());
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<WavFileOutput>(new WavFileOutput(path, fd, channels));
}

WavFileOutput::WavFileOutput(std::string path, int fd, int32_t channels)
    : path_(std::move(path)), fd_(fd), channels_(channels), openFile_(identityOf(fd))
{
}

WavFileOutput::~WavFileOutput()
{
    ::close(fd_);
}

void WavFileOutput::reportWriteFailure(const char* what)
{
    // Only the first failure is printed; failed_ is never cleared, but later blocks are still
    // tried.
    if (failed_)
        return;
    failed_ = true;
    std::fprintf(stderr, "ERROR: failed to %s output file \"%s\"; the output goes on unrecorded\n",
                 what, path_.c_str());
    std::perror(path_.c_str());
}

bool WavFileOutput::write(const int16_t* samples, int32_t frames)
{
    if (full_ || frames <= 0)
        return true;
    // For example, 512 stereo frames make 2048 bytes.
    const uint32_t bytes = static_cast<uint32_t>(frames) * static_cast<uint32_t>(channels_) * 2;
    // The sum is taken in 64 bits so it cannot wrap. Refusing the whole block keeps the data and
    // RIFF size fields within 32 bits.
    if (dataBytes_ + static_cast<uint64_t>(bytes) > kMaxDataBytes) {
        full_ = true;
        std::fprintf(stderr,
                     "ERROR: output file \"%s\" reached the 4 GiB size limit of WAV files; "
                     "further output is not written\n",
                     path_.c_str());
        return true;
    }
    const uint64_t offset = kHeaderBytes + static_cast<uint64_t>(dataBytes_);
    bool written;
    if (hostIsLittleEndian()) {
        written = writeAt(fd_, samples, bytes, offset);
    } else {
        // WAV samples are little-endian; swap in small pieces.
        written = true;
        std::array<unsigned char, 512> piece{};
        const size_t count = static_cast<size_t>(bytes) / 2;
        // The piece holds 256 samples, so 2048 bytes go out as four pieces at offset, offset+512
        // and so on. The loop stops at the first failed piece.
        for (size_t i = 0; i < count && written; i += piece.size() / 2) {
            const size_t n = std::min(piece.size() / 2, count - i);
            for (size_t j = 0; j < n; ++j)
                putLittle16(&piece[2 * j], static_cast<uint16_t>(samples[i + j]));
            written = writeAt(fd_, piece.data(), 2 * n, offset + 2 * i);
        }
    }
    // dataBytes_ is not advanced after a failure. The next block is written at the same offset,
    // and the header counts only whole blocks.
    if (!written) {
        reportWriteFailure("write");
        return true;
    }
    dataBytes_ += bytes;
    unsigned char size[4];
    // The RIFF size is the data plus 36; after 2048 data bytes it is 2084.
    putLittle32(size, kHeaderBytes - 8 + dataBytes_);
    const bool riffOk = writeAt(fd_, size, 4, kRiffSizeOffset);
    putLittle32(size, dataBytes_);
    const bool dataOk = writeAt(fd_, size, 4, kDataSizeOffset);
    if (!riffOk || !dataOk)
        reportWriteFailure("update the header of");
    return true;
}

} // namespace dorvu
