/*
 * Replays a recorded journal pass by pass. loadPass reads one pass's records into an arena and
 * decodes them. takeInPass then hands that pass's datagrams and bundles to the server. The input
 * wrappers, wasDry and sampleFileOpened consume records of the same pass through unused, which
 * marks each record used so that it answers only one query. The reader only moves forward: one
 * record of a later pass is held in pending_ until that pass is loaded, so passes are taken in
 * rising order and a pass's queries run after its takeInPass.
 */
#include "server/JournalReplay.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "server/JournalFormat.h"
#include "server/dorvuServer.h"

namespace dorvu {

// Gives each read the input block that the recorded session read at this
// pass; a read where the session read none reports no input.
class JournalReplay::RecordedInput final : public AudioInput {
public:
    RecordedInput(JournalReplay& replay, int32_t channels) : replay_(replay), channels_(channels) {}

    int32_t read(int16_t* samples, int32_t frames) override
    {
        // Takes the first input block of this pass not yet taken, so the n-th read of a pass gets
        // the n-th recorded block, in recording order.
        JournalRecord* block = replay_.unused(
            journal::kInputBlock, [](const JournalRecord&, const void*) { return true; }, nullptr);
        // Values to fill: for 256 frames of 2 channels, 512.
        const size_t wanted = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
        if (block == nullptr) {
            // Only the first read that finds no block in the whole replay prints the warning;
            // every such read still gets a silenced buffer and -1.
            if (!replay_.warnedInput_)
                std::printf("WARNING: the replay reads input at pass %llu, where the journal "
                            "holds none; the replay differs from here\n",
                            static_cast<unsigned long long>(replay_.pass_));
            replay_.warnedInput_ = true;
            std::memset(samples, 0, wanted * sizeof *samples);
            return -1;
        }
        for (size_t i = 0; i < wanted; ++i) {
            int16_t value = 0;
            // Each recorded sample is two bytes, low byte first: bytes 0x34 then 0x12 give 0x1234.
            // Samples past the recorded count are zero, so a block recorded with fewer samples
            // than this read asks for is padded with silence.
            if (i < block->sampleCount)
                value = static_cast<int16_t>(block->samples[2 * i] | (block->samples[2 * i + 1] << 8));
            samples[i] = value;
        }
        // The result is the recorded one, not the number of samples filled, so a recorded failure
        // of -1 or a short read is repeated as it was.
        return block->framesRead;
    }

private:
    JournalReplay& replay_;
    int32_t channels_;
};

// Follows the journal's input records. A read while the session's input was
// failing fails without reading, as the session's read delivered nothing.
class JournalReplay::InputFailingAsRecorded final : public AudioInput {
public:
    InputFailingAsRecorded(JournalReplay& replay, std::unique_ptr<AudioInput> input)
        : replay_(replay), input_(std::move(input))
    {
    }

    int32_t read(int16_t* samples, int32_t frames) override
    {
        // At most one switch record is taken per read; failing_ keeps the last switch's state
        // through later reads and passes until another switch arrives.
        if (const JournalRecord* change = replay_.unused(
                journal::kInputFails, [](const JournalRecord&, const void*) { return true; },
                nullptr))
            failing_ = change->inputFails;
        // Without a wrapped input every read fails, whatever the journal says.
        if (failing_ || !input_)
            return -1;
        return input_->read(samples, frames);
    }

private:
    JournalReplay& replay_;
    std::unique_ptr<AudioInput> input_;
    bool failing_ = false;
};

JournalReplay::JournalReplay(std::unique_ptr<JournalReader> reader) : reader_(std::move(reader)) {}

std::unique_ptr<AudioInput> JournalReplay::makeInput(int32_t channels)
{
    return std::make_unique<RecordedInput>(*this, channels);
}

std::unique_ptr<AudioInput> JournalReplay::failAsRecorded(std::unique_ptr<AudioInput> input)
{
    return std::make_unique<InputFailingAsRecorded>(*this, std::move(input));
}

void JournalReplay::loadPass(uint64_t pass)
{
    pass_ = pass;
    arena_.clear();
    bodyEnds_.clear();
    // Appends one body to the arena and notes where it ends: body i spans from bodyEnds_[i-1], or
    // 0 for the first, up to bodyEnds_[i].
    const auto keep = [this](const std::vector<unsigned char>& body) {
        arena_.insert(arena_.end(), body.begin(), body.end());
        bodyEnds_.push_back(arena_.size());
    };
    // A record read ahead while loading an earlier pass starts this pass. If it belongs to a later
    // pass, it stays pending and the loop below does not run, so a pass without records loads
    // empty: with pass 7 pending, loadPass(5) loads nothing and loadPass(7) starts from it.
    if (hasPending_ && pendingPass_ == pass) {
        keep(pending_);
        hasPending_ = false;
    }
    JournalRecord record;
    // Reads on until the first record of another pass, which is kept in pending_ and ends the
    // loop, so the reader is never read past it.
    while (!hasPending_ && reader_->next(record)) {
        if (record.pass == pass) {
            keep(reader_->lastBody());
        } else {
            pending_ = reader_->lastBody();
            pendingPass_ = record.pass;
            hasPending_ = true;
        }
    }
    // Decoding waits until every body is in arena_, because each append may move the arena's
    // storage.
    records_.resize(bodyEnds_.size());
    used_.assign(bodyEnds_.size(), false);
    size_t start = 0;
    for (size_t i = 0; i < bodyEnds_.size(); ++i) {
        const char* problem = nullptr;
        decodeRecord(arena_.data() + start, bodyEnds_[i] - start, records_[i], problem);
        start = bodyEnds_[i];
    }
}

void JournalReplay::takeInPass(uint64_t pass, dorvuServer& server)
{
    loadPass(pass);
    for (size_t i = 0; i < records_.size(); ++i) {
        const JournalRecord& r = records_[i];
        if (r.type == journal::kDatagram) {
            // A bundle is applied where the session applied it, from its own
            // record, never at its intake.
            if (r.size > 0 && r.data[0] == '#')
                continue;
            server.replayDatagram(r.data, r.size, Endpoint{r.address, r.port});
        } else if (r.type == journal::kBundle) {
            server.replayBundle(r.data, r.size, Endpoint{r.address, r.port});
        } else if (r.type == journal::kLost) {
            // The writer puts a lost record in front of the next record it keeps, so this warning
            // appears in the pass where recording resumed.
            std::printf("WARNING: the journal lost %llu records before pass %llu; the replay "
                        "differs from here\n",
                        static_cast<unsigned long long>(r.lostRecords),
                        static_cast<unsigned long long>(pass));
        }
    }
}

JournalRecord* JournalReplay::unused(uint8_t type,
                                     bool (*matches)(const JournalRecord&, const void*),
                                     const void* key)
{
    for (size_t i = 0; i < records_.size(); ++i) {
        // Skipping used records lets two queries of one type in the same pass get two different
        // records. A record no query takes stays unused and is dropped at the next loadPass.
        if (!used_[i] && records_[i].type == type && matches(records_[i], key)) {
            used_[i] = true;
            return &records_[i];
        }
    }
    return nullptr;
}

bool JournalReplay::wasDry(int32_t soundHandle)
{
    return unused(
               journal::kDryBlock,
               [](const JournalRecord& r, const void* key) {
                   // Matches only a dry block of the same sound handle, so each recorded dry block
                   // answers one query for that sound in this pass.
                   return r.soundHandle == *static_cast<const int32_t*>(key);
               },
               &soundHandle) != nullptr;
}

void JournalReplay::sampleFileOpened(const char* path)
{
    struct stat status {};
    // A file that cannot be stat'ed is not compared and consumes no record; the writer records
    // nothing for such a file either.
    if (::stat(path, &status) != 0)
        return;
    const JournalRecord* recorded = unused(
        journal::kSampleFile,
        [](const JournalRecord& r, const void* key) {
            const char* wanted = static_cast<const char*>(key);
            // Paths match only byte for byte at equal length, so a path spelled differently does
            // not match the recorded one.
            return std::strlen(wanted) == r.size && std::memcmp(r.data, wanted, r.size) == 0;
        },
        path);
    if (recorded == nullptr) {
        std::printf("WARNING: sample file \"%s\" was not opened in the recorded session; it "
                    "plays anyway\n",
                    path);
        return;
    }
    // Size and modification time, down to the nanosecond, must both match; the message names
    // whichever of them differ.
    const bool sameSize = recorded->fileSize == static_cast<int64_t>(status.st_size);
    const bool sameTime = recorded->modifiedSeconds == status.st_mtim.tv_sec &&
                          recorded->modifiedNanos == status.st_mtim.tv_nsec;
    if (sameSize && sameTime)
        return;
    std::printf("WARNING: sample file \"%s\" differs from the one in the journal (%s); it plays "
                "anyway\n",
                path,
                !sameSize ? (sameTime ? "its size" : "its size and modification time")
                          : "its modification time");
}

} // namespace dorvu
