#include "server/JournalFormat.h"

#include <array>

namespace dorvu::journal {

namespace {

// Tables of the reflected polynomial 0xEDB88320, the CRC-32 of zlib and
// Ethernet, so a journal can be checked with everyday tools. Table k gives
// the CRC of a byte followed by k zero bytes, so that eight bytes are folded
// in at a time (an input block is 2 KiB).
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables makeCrcTables()
{
    CrcTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (size_t t = 1; t < 8; ++t)
            tables[t][i] = (tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xFFu];
    return tables;
}

constexpr CrcTables kCrcTables = makeCrcTables();

} // namespace

bool isKnownType(uint8_t type, uint32_t version)
{
    switch (type) {
    case kInputFails:
        return version >= 2;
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
    const auto& t = kCrcTables;
    crc = ~crc;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const uint32_t low = crc ^ (static_cast<uint32_t>(bytes[i]) |
                                    static_cast<uint32_t>(bytes[i + 1]) << 8 |
                                    static_cast<uint32_t>(bytes[i + 2]) << 16 |
                                    static_cast<uint32_t>(bytes[i + 3]) << 24);
        crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^
              t[4][low >> 24] ^ t[3][bytes[i + 4]] ^ t[2][bytes[i + 5]] ^ t[1][bytes[i + 6]] ^
              t[0][bytes[i + 7]];
    }
    for (; i < size; ++i)
        crc = t[0][(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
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
