#pragma once

// The journal's file format, written and read in one place.
//
// A journal begins with the 8 bytes "DORVUJNL" and a 32-bit version. Then
// come records, each framed as
//
//     u32 body size, u32 CRC-32 of the body, body
//
// and each body begins with u8 type, u64 pass index, u64 nanoseconds since
// the journal was started; the rest depends on the type. Every number is
// little-endian. The framing lets a reader tell a journal cut short (the
// last record runs past the end of the file) from garbage (a size beyond
// any record, a checksum that does not match, an unknown type).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace dorvu::journal {

constexpr char kMagic[8] = {'D', 'O', 'R', 'V', 'U', 'J', 'N', 'L'};
// The version this server writes. Version 2 added the input record (`N`);
// a journal of version 1 holds none and is read as it always was.
constexpr uint32_t kVersion = 2;
constexpr uint32_t kOldestVersion = 1;
constexpr size_t kFileHeaderBytes = sizeof kMagic + 4;
constexpr size_t kFrameBytes = 8;       // body size and checksum
constexpr size_t kBodyPrefixBytes = 17; // type, pass, time
// No record body is larger; a size beyond it can only be garbage.
constexpr uint32_t kMaxBodyBytes = 1u << 20;

enum RecordType : uint8_t {
    kSettings = 'H',     // first record: what the session ran with
    kDatagram = 'D',     // a datagram taken in, with its sender
    kBundle = 'B',       // a bundle applied at this pass, with its sender
    kSampleFile = 'F',   // a sample file opened: path, size, modification time
    kDryBlock = 'R',     // a sample file's block came up empty: the disk was late
    kInputBlock = 'I',   // an input block that a meter or recorder consumed
    kInputFails = 'N',   // from this pass the input's reads fail (1) or deliver again (0)
    kLost = 'O',         // records lost because the ring was full
    kEnd = 'E',          // the session stopped; the pass is its last
};

// Whether a journal of `version` may hold records of `type`.
bool isKnownType(uint8_t type, uint32_t version);

uint32_t crc32(const void* data, size_t size, uint32_t crc = 0);

// Writes little-endian numbers and strings into a caller's buffer; never
// allocates. Writing past the end sets `overflowed` and writes nothing more.
class ByteWriter {
public:
    ByteWriter(unsigned char* buffer, size_t capacity) : data_(buffer), capacity_(capacity) {}

    void u8(uint8_t v) { raw(&v, 1); }
    void u16(uint16_t v) { le(v, 2); }
    void u32(uint32_t v) { le(v, 4); }
    void u64(uint64_t v) { le(v, 8); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    void f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    // A u32 length, then the bytes.
    void text(const char* s, size_t n)
    {
        u32(static_cast<uint32_t>(n));
        raw(s, n);
    }
    void text(const std::string& s) { text(s.data(), s.size()); }
    void raw(const void* bytes, size_t n)
    {
        if (overflowed || n > capacity_ - size_) {
            overflowed = true;
            return;
        }
        std::memcpy(data_ + size_, bytes, n);
        size_ += n;
    }

    size_t size() const { return size_; }
    unsigned char* data() { return data_; }
    bool overflowed = false;

private:
    void le(uint64_t v, int bytes)
    {
        unsigned char b[8];
        for (int i = 0; i < bytes; ++i)
            b[i] = static_cast<unsigned char>(v >> (8 * i));
        raw(b, static_cast<size_t>(bytes));
    }

    unsigned char* data_;
    size_t capacity_;
    size_t size_ = 0;
};

// Reads what ByteWriter wrote, within bounds. A read past the end sets
// `failed` and yields zeros, so a caller checks once at the end.
class ByteReader {
public:
    ByteReader(const unsigned char* data, size_t size) : data_(data), size_(size) {}

    uint8_t u8() { return static_cast<uint8_t>(le(1)); }
    uint16_t u16() { return static_cast<uint16_t>(le(2)); }
    uint32_t u32() { return static_cast<uint32_t>(le(4)); }
    uint64_t u64() { return le(8); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    float f32()
    {
        const uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    std::string text()
    {
        const uint32_t n = u32();
        if (failed || n > size_ - at_) {
            failed = true;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return s;
    }
    // The bytes left, without copying them.
    const unsigned char* rest(size_t& n)
    {
        n = size_ - at_;
        const unsigned char* p = data_ + at_;
        at_ = size_;
        return p;
    }
    size_t remaining() const { return size_ - at_; }
    bool failed = false;

private:
    uint64_t le(int bytes)
    {
        if (failed || static_cast<size_t>(bytes) > size_ - at_) {
            failed = true;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<uint64_t>(data_[at_ + static_cast<size_t>(i)]) << (8 * i);
        at_ += static_cast<size_t>(bytes);
        return v;
    }

    const unsigned char* data_;
    size_t size_;
    size_t at_ = 0;
};

// Frames a body in place: `record` holds kFrameBytes of room and then the
// body; the size and checksum are written into that room. Returns the whole
// record's size.
size_t frameRecord(unsigned char* record, size_t bodySize);

// The start of a body: type, pass, time.
inline void writeBodyPrefix(ByteWriter& w, RecordType type, uint64_t pass, uint64_t nanos)
{
    w.u8(type);
    w.u64(pass);
    w.u64(nanos);
}

} // namespace dorvu::journal
