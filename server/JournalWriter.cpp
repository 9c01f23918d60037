/*
 * Writes a session's journal file. open writes the magic, the version and the framed header record
 * straight to the file, then starts a writer thread. From then on the main loop only builds each
 * record in scratch_, with room left in front for its frame, and pushes it framed into the ring,
 * while writerLoop drains the ring into the file. Records that do not fit are counted and reported
 * in a kLost record placed before the next record that does fit. finish pushes the end record,
 * stops and joins the thread and closes the file; the destructor calls it when it has not run.
 */
#include "server/JournalWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "server/JournalFormat.h"

namespace dorvu {

namespace {

using journal::ByteWriter;

// Seconds and nanoseconds as one count: 2 s and 5 ns give 2000000005.
int64_t monotonicNanos()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The largest record the main loop makes: a datagram of the largest size the
// server takes, or an input block of 1024 samples; room to spare for both.
constexpr size_t kScratchBytes = 16384;
// How long the writer sleeps when the ring is empty.
constexpr auto kWriterIdle = std::chrono::milliseconds(5);

} // namespace

std::unique_ptr<JournalWriter> JournalWriter::open(const std::string& path,
                                                   const JournalHeader& header, size_t ringBytes)
{
    // An existing file at the path is truncated and replaced.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd == -1) {
        std::fprintf(stderr, "ERROR: cannot write the journal \"%s\"; the session is not "
                             "journaled\n",
                     path.c_str());
        std::perror(path.c_str());
        return nullptr;
    }
    // On a failure below, returning null destroys the writer; its thread has not started yet, so
    // the destructor only closes the descriptor.
    std::unique_ptr<JournalWriter> writer(new JournalWriter(path, fd, ringBytes));
    unsigned char start[journal::kFileHeaderBytes];
    ByteWriter w(start, sizeof start);
    w.raw(journal::kMagic, sizeof journal::kMagic);
    w.u32(journal::kVersion);
    // The record starts with kFrameBytes of room, which frameRecord fills in front of the header
    // body.
    std::vector<unsigned char> record(journal::kFrameBytes);
    const std::vector<unsigned char> body = encodeHeaderBody(header);
    record.insert(record.end(), body.begin(), body.end());
    journal::frameRecord(record.data(), body.size());
    // These writes happen directly, before the thread starts, so the magic, version and header
    // record come first in the file, ahead of any ring bytes.
    if (!writer->writeAll(start, sizeof start) || !writer->writeAll(record.data(), record.size())) {
        std::fprintf(stderr, "ERROR: cannot write the journal \"%s\"; the session is not "
                             "journaled\n",
                     path.c_str());
        std::perror(path.c_str());
        return nullptr;
    }
    writer->writer_ = std::thread([w = writer.get()] { w->writerLoop(); });
    return writer;
}

JournalWriter::JournalWriter(const std::string& path, int fd, size_t ringBytes)
    : path_(path), fd_(fd), openFile_(identityOf(fd)), ring_(ringBytes), scratch_(kScratchBytes),
      startNanos_(monotonicNanos())
{
}

JournalWriter::~JournalWriter()
{
    // A writer dropped without finish still gets an end record: the current pass counts as run, so
    // at pass 41 this calls finish(42), whose end record names pass 41.
    if (!finished_ && writer_.joinable())
        finish(pass_ + 1);
    if (writer_.joinable())
        writer_.join();
    if (fd_ != -1)
        ::close(fd_);
}

ByteWriter JournalWriter::beginRecord(journal::RecordType type)
{
    // The body is written after kFrameBytes of scratch_, so the frame can be put in front of it in
    // place without copying the body.
    ByteWriter body(scratch_.data() + journal::kFrameBytes, scratch_.size() - journal::kFrameBytes);
    // The record's time is in nanoseconds since the writer was made.
    journal::writeBodyPrefix(body, type, pass_,
                             static_cast<uint64_t>(monotonicNanos() - startNanos_));
    return body;
}

void JournalWriter::datagram(uint32_t address, uint16_t port, const char* data, size_t size)
{
    pushSent(journal::kDatagram, address, port, data, size);
}

void JournalWriter::bundleApplied(uint32_t address, uint16_t port, const char* data, size_t size)
{
    pushSent(journal::kBundle, address, port, data, size);
}

void JournalWriter::pushSent(journal::RecordType type, uint32_t address, uint16_t port,
                             const char* data, size_t size)
{
    ByteWriter body = beginRecord(type);
    body.u32(address);
    body.u16(port);
    body.raw(data, size);
    push(body);
}

void JournalWriter::sampleFileOpened(const char* path)
{
    struct stat status {};
    if (::stat(path, &status) != 0)
        return;
    ByteWriter body = beginRecord(journal::kSampleFile);
    body.i64(static_cast<int64_t>(status.st_size));
    body.i64(static_cast<int64_t>(status.st_mtim.tv_sec));
    body.i32(static_cast<int32_t>(status.st_mtim.tv_nsec));
    body.text(path, std::strlen(path));
    push(body);
}

void JournalWriter::inputBlock(const int16_t* samples, int32_t count, int32_t framesRead)
{
    ByteWriter body = beginRecord(journal::kInputBlock);
    body.i32(framesRead);
    body.u32(static_cast<uint32_t>(count));
    // On a little-endian host the samples' memory is copied as it is; otherwise each sample goes
    // through u16, one at a time.
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        // The samples are stored little-endian: as they are in memory here.
        body.raw(samples, static_cast<size_t>(count) * sizeof *samples);
    } else {
        for (int32_t i = 0; i < count; ++i)
            body.u16(static_cast<uint16_t>(samples[i]));
    }
    push(body);
}

void JournalWriter::inputFails(bool fails)
{
    ByteWriter body = beginRecord(journal::kInputFails);
    body.u8(fails ? 1 : 0);
    push(body);
}

void JournalWriter::sampleBlockDry(int32_t soundHandle)
{
    ByteWriter body = beginRecord(journal::kDryBlock);
    body.i32(soundHandle);
    push(body);
}

void JournalWriter::push(const ByteWriter& body)
{
    // After finish the ring has no reader, so later records are dropped and not counted.
    if (finished_)
        return;
    // The ByteWriter stopped at the end of scratch_. Such a record counts as lost but adds nothing
    // to lostBytes_.
    if (body.overflowed) {
        // Larger than any record the server makes; counted as lost.
        ++lostRecords_;
        ++lostTotal_;
        return;
    }
    // Records lost before this one are reported first, in a record of their
    // own; if that does not fit, neither does this one.
    if (lostRecords_ > 0) {
        // Frame, body prefix and 16 bytes, room for exactly the two 64-bit counts written below.
        unsigned char lost[journal::kFrameBytes + journal::kBodyPrefixBytes + 16];
        ByteWriter note(lost + journal::kFrameBytes, sizeof lost - journal::kFrameBytes);
        journal::writeBodyPrefix(note, journal::kLost, pass_,
                                 static_cast<uint64_t>(monotonicNanos() - startNanos_));
        note.u64(lostRecords_);
        note.u64(lostBytes_);
        // The counts are reset only once the note is in the ring; otherwise they keep growing and
        // the note is tried again before the next record.
        if (pushFramed(lost, note.size())) {
            lostRecords_ = 0;
            lostBytes_ = 0;
        }
    }
    // While a note is still owed, this record is lost too, so no record reaches the file ahead of
    // the note about the records lost before it.
    if (lostRecords_ == 0 && pushFramed(scratch_.data(), body.size()))
        return;
    ++lostRecords_;
    ++lostTotal_;
    // Lost bytes count the frame as well as the body.
    lostBytes_ += journal::kFrameBytes + body.size();
    // The console warning is printed once per writer; the journal still gets a note for every
    // stretch of losses.
    if (!warnedFull_) {
        warnedFull_ = true;
        std::printf("WARNING: the journal \"%s\" cannot keep up: its ring of %zu bytes is full, "
                    "records are lost and a replay will differ\n",
                    path_.c_str(), ring_.capacity());
    }
}

bool JournalWriter::pushFramed(unsigned char* record, size_t bodySize)
{
    // frameRecord writes the frame in front of the body and returns the total size that goes into
    // the ring.
    const size_t size = journal::frameRecord(record, bodySize);
    return ring_.push(record, size);
}

void JournalWriter::finish(uint64_t passes)
{
    if (finished_)
        return;
    // The end record is built like any other record, then its pass is overwritten below.
    ByteWriter body = beginRecord(journal::kEnd);
    body.u64(passes);
    // The end record replaces the pass: it names the last pass that ran.
    ByteWriter fix(scratch_.data() + journal::kFrameBytes + 1, 8);
    // Rewrites the eight bytes after the body's first byte with passes - 1: finish(10) names pass
    // 9, and finish(0) names 0 rather than wrapping to the largest value.
    fix.u64(passes > 0 ? passes - 1 : 0);
    // No pass runs any more: wait for room rather than lose the end.
    const size_t bodySize = body.size();
    while (!pushFramed(scratch_.data(), bodySize))
        std::this_thread::sleep_for(kWriterIdle);
    finished_ = true;
    // The flag is set only after the end record is in the ring, and the writer reads it before
    // each drain, so the end record is still written.
    stopping_.store(true, std::memory_order_release);
    if (writer_.joinable())
        writer_.join();
    ::close(fd_);
    fd_ = -1;
}

void JournalWriter::writerLoop()
{
    for (;;) {
        // The flag is read before draining. Once it is seen set, everything pushed before it is
        // already in the ring, so an empty drain after that means nothing is left and the thread
        // may return.
        const bool stopping = stopping_.load(std::memory_order_acquire);
        if (!drain()) {
            if (stopping)
                return;
            // The thread sleeps only when the ring was empty; after a drain it loops at once.
            std::this_thread::sleep_for(kWriterIdle);
        }
    }
}

bool JournalWriter::drain()
{
    const unsigned char* first;
    const unsigned char* second;
    size_t firstSize, secondSize;
    const size_t waiting = ring_.peek(first, firstSize, second, secondSize);
    if (waiting == 0)
        return false;
    // After the first failed write nothing more is written, but the bytes are still released
    // below, so the ring keeps emptying and finish does not wait forever for room.
    if (!writeFailed_ && !(writeAll(first, firstSize) && writeAll(second, secondSize))) {
        // Nothing after a failed write could be read back: the journal ends
        // at its last whole record, and what follows is dropped.
        writeFailed_ = true;
        // errno is saved before fprintf can change it.
        const int error = errno;
        std::fprintf(stderr, "ERROR: cannot write the journal \"%s\": %s; it ends here\n",
                     path_.c_str(), std::strerror(error));
    }
    ring_.release(waiting);
    return true;
}

bool JournalWriter::writeAll(const unsigned char* data, size_t size)
{
    // Loops over partial writes and retries a write interrupted by a signal; any other error fails
    // the whole call.
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace dorvu
