/*
 * Opens a journal in two passes over the stream. readHeader() checks the magic, the version and
 * the settings record. scan() then reads every record to the end of the file, checking framing,
 * checksum, contents, type for the version, that nothing follows an end record and that passes
 * never decrease; it notes where the last whole record ends and seeks back to the first record.
 * next() then gives the records in order up to wholeBytes_. readBody() reads one framed body into
 * body_, and decodeRecord() splits it by type, pointing into the body rather than copying.
 */
#include "server/JournalReader.h"

#include <cerrno>
#include <cstring>

#include "server/JournalFormat.h"

namespace dorvu {

using journal::ByteReader;

bool decodeRecord(const unsigned char* body, size_t size, JournalRecord& record,
                  const char*& problem)
{
    ByteReader r(body, size);
    // Cleared first, so no field of an earlier record is left behind in a record of another type.
    record = JournalRecord{};
    record.type = r.u8();
    record.pass = r.u64();
    record.nanos = r.u64();
    if (r.failed) {
        problem = "a record too short for its type, pass and time";
        return false;
    }
    switch (record.type) {
    case journal::kDatagram:
    case journal::kBundle: {
        record.address = r.u32();
        record.port = r.u16();
        size_t n = 0;
        // The payload is whatever follows the port; data points into `body`, so it lives only as
        // long as that buffer.
        record.data = reinterpret_cast<const char*>(r.rest(n));
        record.size = n;
        break;
    }
    case journal::kSampleFile: {
        record.fileSize = r.i64();
        record.modifiedSeconds = r.i64();
        record.modifiedNanos = r.i32();
        const uint32_t length = r.u32();
        size_t n = 0;
        record.data = reinterpret_cast<const char*>(r.rest(n));
        record.size = n;
        // The path is stored without a terminator: its length must equal the bytes left, be
        // nonzero and contain no zero byte. Example: length 5 with 6 bytes left is rejected.
        if (!r.failed && (length != n || length == 0 || std::memchr(record.data, 0, n) != nullptr)) {
            problem = "a sample file record whose path is damaged";
            return false;
        }
        break;
    }
    case journal::kDryBlock:
        record.soundHandle = r.i32();
        break;
    case journal::kInputBlock: {
        record.framesRead = r.i32();
        record.sampleCount = r.u32();
        size_t n = 0;
        record.samples = r.rest(n);
        // Two bytes per sample, and framesRead from -1 up to sampleCount. Example: sampleCount 4
        // needs 8 bytes and framesRead in -1..4.
        if (!r.failed && (n != static_cast<size_t>(record.sampleCount) * 2 ||
                          record.framesRead < -1 ||
                          record.framesRead > static_cast<int64_t>(record.sampleCount))) {
            problem = "an input block record whose sizes do not agree";
            return false;
        }
        break;
    }
    case journal::kInputFails: {
        const uint8_t fails = r.u8();
        if (!r.failed && fails > 1) {
            problem = "an input record that says neither fails nor delivers";
            return false;
        }
        record.inputFails = fails == 1;
        break;
    }
    case journal::kLost:
        record.lostRecords = r.u64();
        record.lostBytes = r.u64();
        break;
    case journal::kEnd:
        record.passes = r.u64();
        // The end record's pass is the last pass run: 10 passes end at pass 9, and 0 passes at
        // pass 0.
        if (!r.failed && record.pass != (record.passes > 0 ? record.passes - 1 : 0)) {
            problem = "an end record whose pass count does not match its pass";
            return false;
        }
        break;
    case journal::kSettings:
        problem = "a second settings record";
        return false;
    default:
        problem = "a record of unknown type";
        return false;
    }
    // Types read with rest() always leave nothing here; for the fixed-size types this rejects
    // extra trailing bytes.
    if (r.failed || r.remaining() != 0) {
        problem = "a record whose length does not fit its type";
        return false;
    }
    return true;
}

std::unique_ptr<JournalReader> JournalReader::open(const std::string& path, std::string& error)
{
    FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        error = std::strerror(errno);
        return nullptr;
    }
    // Owned, so the destructor closes the file, also when a check below fails and the reader is
    // dropped.
    std::unique_ptr<JournalReader> reader(new JournalReader(stream, true));
    if (!reader->readHeader(error) || !reader->scan(error))
        return nullptr;
    return reader;
}

std::unique_ptr<JournalReader> JournalReader::open(FILE* stream, std::string& error)
{
    std::unique_ptr<JournalReader> reader(new JournalReader(stream, false));
    if (!reader->readHeader(error) || !reader->scan(error))
        return nullptr;
    return reader;
}

JournalReader::~JournalReader()
{
    if (owned_)
        std::fclose(stream_);
}

int JournalReader::readBody(const char*& problem)
{
    unsigned char frame[journal::kFrameBytes];
    const size_t got = std::fread(frame, 1, sizeof frame, stream_);
    // Counted even on a short read, so fileBytes_ includes the bytes of a cut record.
    position_ += got;
    if (got < sizeof frame)
        return 0;
    ByteReader r(frame, sizeof frame);
    const uint32_t size = r.u32();
    const uint32_t crc = r.u32();
    // Both size checks come before the resize, so a damaged size never asks for more than
    // kMaxBodyBytes.
    if (size > journal::kMaxBodyBytes) {
        problem = "a record larger than any the server writes";
        return -1;
    }
    if (size < journal::kBodyPrefixBytes) {
        problem = "a record too short for its type, pass and time";
        return -1;
    }
    body_.resize(size);
    const size_t bodyGot = std::fread(body_.data(), 1, size, stream_);
    position_ += bodyGot;
    if (bodyGot < size)
        return 0;
    if (journal::crc32(body_.data(), size) != crc) {
        problem = "a record whose checksum does not match";
        return -1;
    }
    return 1;
}

bool JournalReader::readHeader(std::string& error)
{
    unsigned char start[journal::kFileHeaderBytes];
    const size_t got = std::fread(start, 1, sizeof start, stream_);
    position_ = got;
    if (got < sizeof start || std::memcmp(start, journal::kMagic, sizeof journal::kMagic) != 0) {
        error = "it is not a journal";
        return false;
    }
    ByteReader r(start + sizeof journal::kMagic, 4);
    version_ = r.u32();
    if (version_ < journal::kOldestVersion || version_ > journal::kVersion) {
        error = "it is a journal of version " + std::to_string(version_) + "; this server reads " +
                "versions " + std::to_string(journal::kOldestVersion) + " to " +
                std::to_string(journal::kVersion);
        return false;
    }
    const char* problem = nullptr;
    const int result = readBody(problem);
    if (result == 0) {
        error = "it ends inside its settings record";
        return false;
    }
    if (result < 0 || !decodeHeaderBody(body_.data(), body_.size(), header_)) {
        error = "its settings record is damaged";
        return false;
    }
    // Whole records end after the settings record until scan() finds more.
    wholeBytes_ = position_;
    return true;
}

bool JournalReader::scan(std::string& error)
{
    const uint64_t recordsStart = position_;
    JournalRecord record;
    for (;;) {
        const uint64_t at = position_;
        const char* problem = nullptr;
        int result = readBody(problem);
        if (result > 0 && !decodeRecord(body_.data(), body_.size(), record, problem))
            result = -1;
        if (result > 0 && !journal::isKnownType(record.type, version_)) {
            problem = "a record of unknown type";
            result = -1;
        }
        // hasEnd_ still describes the record before, so anything after an end record is rejected.
        if (result > 0 && hasEnd_) {
            problem = "a record after the end record";
            result = -1;
        }
        if (result > 0 && record.pass < lastPass_) {
            problem = "a record whose pass comes before the pass of the record before it";
            result = -1;
        }
        if (result < 0) {
            // `at` is where the failing record's frame starts.
            error = "at byte " + std::to_string(at) + ": " + problem;
            return false;
        }
        // A clean end of file or a record cut short: either one ends the scan without error.
        if (result == 0)
            break;
        ++records_;
        lastPass_ = record.pass;
        hasEnd_ = record.type == journal::kEnd;
        // Advanced only after a record passes every check, so it marks the end of the last whole
        // record.
        wholeBytes_ = position_;
    }
    fileBytes_ = position_;
    if (std::fseek(stream_, static_cast<long>(recordsStart), SEEK_SET) != 0) {
        error = std::strerror(errno);
        return false;
    }
    position_ = recordsStart;
    return true;
}

bool JournalReader::next(JournalRecord& record)
{
    // Stops at wholeBytes_, so the bytes of a cut record are never read.
    if (position_ >= wholeBytes_)
        return false;
    const char* problem = nullptr;
    if (readBody(problem) <= 0)
        return false;
    return decodeRecord(body_.data(), body_.size(), record, problem);
}

} // namespace dorvu
