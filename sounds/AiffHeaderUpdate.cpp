/*
 * Patches an AIFF header in place as frames are written. On the first update it reads the first
 * 512 bytes once to find the COMM and SSND chunk offsets. Each call then writes three big-endian
 * 32-bit lengths with pwrite.
 */
#include "sounds/AiffHeaderUpdate.h"

#include <unistd.h>

#include <cstring>

namespace dorvu {

namespace {

// The library writes its whole header before the first frame; it is small.
constexpr size_t kHeaderBytes = 512;

uint32_t readBig32(const unsigned char* b)
{
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | b[3];
}

bool writeBig32(int fd, int64_t offset, uint32_t value)
{
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
        static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return ::pwrite(fd, bytes, sizeof bytes, offset) == static_cast<ssize_t>(sizeof bytes);
}

} // namespace

bool AiffHeaderUpdate::locateChunks()
{
    located_ = true;
    unsigned char header[kHeaderBytes];
    const ssize_t got = ::pread(fd_, header, sizeof header, 0);
    if (got < 12 || std::memcmp(header, "FORM", 4) != 0 || std::memcmp(header + 8, "AIFF", 4) != 0)
        return false;
    // Each chunk has a 4-byte id and a 4-byte big-endian length, and its body is padded to an even
    // size; for example, a length of 19 advances by 8 + 19 + 1 = 28.
    for (int64_t at = 12; at + 8 <= got;) {
        const unsigned char* chunk = header + at;
        if (std::memcmp(chunk, "COMM", 4) == 0)
            commOffset_ = at;
        if (std::memcmp(chunk, "SSND", 4) == 0) {
            ssndOffset_ = at;
            // The frames follow SSND, so no chunk after it is read; a COMM placed after SSND is
            // never found.
            break;
        }
        const uint32_t length = readBig32(chunk + 4);
        at += 8 + static_cast<int64_t>(length) + (length & 1);
    }
    return commOffset_ >= 0 && ssndOffset_ >= 0;
}

bool AiffHeaderUpdate::update(int64_t frames, int bytesPerFrame)
{
    if (fd_ < 0)
        return false;
    // A header that cannot be parsed disables the updater for good, because the failed search is
    // never retried.
    if (!located_ && !locateChunks())
        fd_ = -1;
    if (fd_ < 0 || commOffset_ < 0 || ssndOffset_ < 0)
        return false;
    // The SSND chunk: its offset and block size words, then the frames.
    const int64_t soundBytes = frames * bytesPerFrame;
    const int64_t ssndLength = 8 + soundBytes;
    // The FORM length counts everything after its own 8-byte header. For example, with SSND at 54
    // and 100 two-byte frames: 200 sound bytes, ssndLength 208, formLength 54 + 8 + 208 - 8 = 262.
    const int64_t formLength = ssndOffset_ + 8 + ssndLength - 8;
    return writeBig32(fd_, 4, static_cast<uint32_t>(formLength)) &&
           writeBig32(fd_, commOffset_ + 10, static_cast<uint32_t>(frames)) &&
           writeBig32(fd_, ssndOffset_ + 4, static_cast<uint32_t>(ssndLength));
}

} // namespace dorvu
