#include "server/JournalFormat.h"

#include <array>

namespace dorvu::journal {

namespace {

// The reflected table of the polynomial 0xEDB88320, the CRC-32 of zlib and
// Ethernet, so a journal can be checked with everyday tools.
constexpr std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

} // namespace

bool isKnownType(uint8_t type)
{
    switch (type) {
    case kSettings:
    case kDatagram:
    case kBundle:
    case kSampleFile:
    case kDryBlock:
    case kInputBlock:
    case kLost:
    case kEnd:
        return true;
    default:
        return false;
    }
}

uint32_t crc32(const void* data, size_t size, uint32_t crc)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = kCrcTable[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

size_t frameRecord(unsigned char* record, size_t bodySize)
{
    ByteWriter frame(record, kFrameBytes);
    frame.u32(static_cast<uint32_t>(bodySize));
    frame.u32(crc32(record + kFrameBytes, bodySize));
    return kFrameBytes + bodySize;
}

} // namespace dorvu::journal
