#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "server/JournalHeader.h"

namespace dorvu {

// One record of a journal, its payload decoded. Pointers point into the
// buffer of whoever decoded it.
struct JournalRecord {
    uint8_t type = 0;
    uint64_t pass = 0;
    uint64_t nanos = 0;  // since the journal was started
    // Datagram and bundle: the sender and the bytes.
    uint32_t address = 0;
    uint16_t port = 0;
    const char* data = nullptr;
    size_t size = 0;
    // Sample file: its path (in data/size), size and modification time.
    int64_t fileSize = 0;
    int64_t modifiedSeconds = 0;
    int32_t modifiedNanos = 0;
    // Dry block: the sound.
    int32_t soundHandle = 0;
    // Input block: the read's result and the samples, little-endian.
    // Input record: whether the input's reads fail from this pass on.
    bool inputFails = false;
    int32_t framesRead = 0;
    uint32_t sampleCount = 0;
    const unsigned char* samples = nullptr;
    // Lost records; end: the passes run.
    uint64_t lostRecords = 0;
    uint64_t lostBytes = 0;
    uint64_t passes = 0;
};

// Decodes one record body (not the settings record); false, with the reason
// in `problem`, when it is not a well-formed record.
bool decodeRecord(const unsigned char* body, size_t size, JournalRecord& record,
                  const char*& problem);

// Reads a journal: checks the whole file when it opens (framing, checksums,
// record contents, passes in order), so that garbage is found before anything
// is replayed, then gives the records in order. A journal cut inside a
// record is not an error: it is read up to its last whole record.
class JournalReader {
public:
    // Null, with the reason in `error`, when the file cannot be read or is not
    // a journal this server can read.
    static std::unique_ptr<JournalReader> open(const std::string& path, std::string& error);
    // The same over a stream the caller owns and keeps open (a fuzzer reads
    // memory this way).
    static std::unique_ptr<JournalReader> open(FILE* stream, std::string& error);
    ~JournalReader();

    const JournalHeader& header() const { return header_; }
    uint32_t version() const { return version_; }
    // The next whole record; false after the last. `record` points into the
    // reader's buffer until the next call.
    bool next(JournalRecord& record);
    // The raw body of the record last given by next().
    const std::vector<unsigned char>& lastBody() const { return body_; }

    // Whole records end at this byte; when the file is longer, it was cut
    // inside a record.
    uint64_t wholeBytes() const { return wholeBytes_; }
    uint64_t fileBytes() const { return fileBytes_; }
    bool cut() const { return fileBytes_ > wholeBytes_; }
    // The pass of the last whole record; with an end record, the last pass run.
    uint64_t lastPass() const { return lastPass_; }
    bool hasEnd() const { return hasEnd_; }
    uint64_t records() const { return records_; }

private:
    explicit JournalReader(FILE* stream, bool owned) : stream_(stream), owned_(owned) {}
    bool readHeader(std::string& error);
    bool scan(std::string& error);
    // Reads the next record's body into body_. 1: a record; 0: the end of the
    // file or a cut; -1: garbage (reason in problem).
    int readBody(const char*& problem);

    FILE* stream_;
    bool owned_;
    JournalHeader header_;
    uint32_t version_ = 0;
    std::vector<unsigned char> body_;
    uint64_t wholeBytes_ = 0;
    uint64_t fileBytes_ = 0;
    uint64_t lastPass_ = 0;
    uint64_t records_ = 0;
    uint64_t position_ = 0;
    bool hasEnd_ = false;
};

} // namespace dorvu
