#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/AudioDevice.h"
#include "audio/PassJournal.h"
#include "server/JournalReader.h"

namespace dorvu {

class dorvuServer;

// Renders a journal again: at each pass it hands the server the datagrams
// that pass took in, and answers what depended on timing (input blocks,
// blocks that came up empty) as the recorded session had it. Binds no socket.
class JournalReplay final : public PassJournal {
public:
    explicit JournalReplay(std::unique_ptr<JournalReader> reader);

    // Loads the records of `pass` and hands its datagrams and bundles to the
    // server, in the order they were taken in.
    void takeInPass(uint64_t pass, dorvuServer& server);
    // True once every pass of the journal has been rendered.
    bool finishedAfter(uint64_t passesRun) const { return passesRun > reader_->lastPass(); }
    // Compares a sample file just opened with the recorded one of this pass:
    // a WARNING when its size or modification time differs; it plays anyway.
    void sampleFileOpened(const char* path);
    // An input that gives the recorded input blocks at their passes.
    std::unique_ptr<AudioInput> makeInput(int32_t channels);
    // Wraps the input of a replay without recorded input blocks so that its
    // reads fail from the passes where the session's reads began to fail,
    // and deliver again where the session's did.
    std::unique_ptr<AudioInput> failAsRecorded(std::unique_ptr<AudioInput> input);

    const JournalReader& reader() const { return *reader_; }

    // PassJournal
    void sampleBlockDry(int32_t) override {}
    bool replaying() const override { return true; }
    bool wasDry(int32_t soundHandle) override;

private:
    class RecordedInput;
    class InputFailingAsRecorded;

    void loadPass(uint64_t pass);
    // The first record of the pass of `type` not yet used, or null.
    JournalRecord* unused(uint8_t type, bool (*matches)(const JournalRecord&, const void*),
                          const void* key);

    std::unique_ptr<JournalReader> reader_;
    uint64_t pass_ = 0;
    // The records of the current pass: bodies one after another in `arena_`.
    std::vector<unsigned char> arena_;
    std::vector<size_t> bodyEnds_;
    std::vector<JournalRecord> records_;
    std::vector<bool> used_;
    // The first record of a later pass, read ahead.
    std::vector<unsigned char> pending_;
    uint64_t pendingPass_ = 0;
    bool hasPending_ = false;
    bool warnedInput_ = false;
};

} // namespace dorvu
