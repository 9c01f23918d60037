#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioDevice.h"
#include "audio/OpenFiles.h"
#include "audio/PassJournal.h"
#include "server/JournalFormat.h"
#include "server/JournalHeader.h"
#include "server/JournalRing.h"

namespace dorvu {

// Records a live session into a journal file. The main loop hands records to
// a ring made at start and never waits: no allocation, no lock and no disk
// I/O in a pass. A writer thread empties the ring into the file in whole
// records, so a journal whose server is killed is readable up to its last
// whole record. When the ring is full, records are lost; the journal says so
// in a record, and the console says so once.
class JournalWriter final : public PassJournal {
public:
    static constexpr size_t kDefaultRingBytes = 8u << 20;

    // Creates the file and writes its header and settings record; null, with
    // an ERROR line, when the file cannot be written.
    static std::unique_ptr<JournalWriter> open(const std::string& path,
                                               const JournalHeader& header,
                                               size_t ringBytes = kDefaultRingBytes);
    ~JournalWriter() override;
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // The pass whose records follow.
    void beginPass(uint64_t pass) { pass_ = pass; }
    // A datagram the server takes in, as received.
    void datagram(uint32_t address, uint16_t port, const char* data, size_t size);
    // A bundle applied in this pass (a held bundle whose time has come).
    void bundleApplied(uint32_t address, uint16_t port, const char* data, size_t size);
    // A sample file opened at `path`: its size and modification time.
    void sampleFileOpened(const char* path);
    // An input block as read: `samples` interleaved samples, `framesRead` the
    // read's result.
    void inputBlock(const int16_t* samples, int32_t count, int32_t framesRead);
    // From this pass the input's reads fail (true) or deliver again (false).
    void inputFails(bool fails);

    // PassJournal
    void sampleBlockDry(int32_t soundHandle) override;
    bool replaying() const override { return false; }
    bool wasDry(int32_t) override { return false; }

    // Writes the end record after `passes` passes, waits until the writer has
    // put everything in the file, and closes it.
    void finish(uint64_t passes);

    uint64_t recordsLost() const { return lostTotal_; }
    // Whether the writer has taken everything handed to it so far.
    bool caughtUp() const { return ring_.empty(); }
    const std::string& path() const { return path_; }

private:
    JournalWriter(const std::string& path, int fd, size_t ringBytes);
    // The scratch record, its body begun with type, pass and time.
    journal::ByteWriter beginRecord(journal::RecordType type);
    // A record of bytes from a sender: a datagram or a bundle.
    void pushSent(journal::RecordType type, uint32_t address, uint16_t port, const char* data,
                  size_t size);
    // Frames the scratch record and hands it to the ring.
    void push(const journal::ByteWriter& body);
    bool pushFramed(unsigned char* record, size_t bodySize);
    void writerLoop();
    bool drain();
    bool writeAll(const unsigned char* data, size_t size);

    std::string path_;
    int fd_;
    // The journal file, so that no recorder empties it while it is written.
    OpenFileRegistration openFile_;
    JournalRing ring_;
    std::vector<unsigned char> scratch_;
    uint64_t pass_ = 0;
    int64_t startNanos_;
    // Records lost since the last record that said so, and in all.
    uint64_t lostRecords_ = 0;
    uint64_t lostBytes_ = 0;
    uint64_t lostTotal_ = 0;
    bool warnedFull_ = false;
    bool finished_ = false;
    std::atomic<bool> stopping_{false};
    bool writeFailed_ = false;  // writer thread only
    std::thread writer_;
};

} // namespace dorvu

namespace dorvu {

// Wraps the audio input of a session that journals its input: every block a
// meter or recorder consumed goes into the journal as read.
class JournaledInput final : public AudioInput {
public:
    JournaledInput(std::unique_ptr<AudioInput> input, JournalWriter& journal, int32_t channels)
        : input_(std::move(input)), journal_(journal), channels_(channels)
    {
    }

    int32_t read(int16_t* samples, int32_t frames) override
    {
        const int32_t read = input_ ? input_->read(samples, frames) : -1;
        journal_.inputBlock(samples, frames * channels_, read);
        return read;
    }

private:
    std::unique_ptr<AudioInput> input_;
    JournalWriter& journal_;
    int32_t channels_;
};

// Wraps the audio input of a session that does not journal its input blocks:
// a replay reads other input (the input file, or silence), but a meter or
// recorder behaves differently when a read fails, so the journal keeps the
// passes where the reads switch between failing and delivering. One flag per
// read; a record only at a switch.
class JournaledInputFailures final : public AudioInput {
public:
    JournaledInputFailures(std::unique_ptr<AudioInput> input, JournalWriter& journal)
        : input_(std::move(input)), journal_(journal)
    {
    }

    int32_t read(int16_t* samples, int32_t frames) override
    {
        const int32_t read = input_ ? input_->read(samples, frames) : -1;
        const bool fails = read == -1;
        if (fails != failing_) {
            failing_ = fails;
            journal_.inputFails(fails);
        }
        return read;
    }

private:
    std::unique_ptr<AudioInput> input_;
    JournalWriter& journal_;
    // A journal starts with an input that delivers.
    bool failing_ = false;
};

} // namespace dorvu
