#pragma once

#include <cstdint>

namespace dorvu {

// What a pass tells the session journal about events that depend on timing,
// and what a replay of a journal answers about them. A sample file whose
// block comes up empty because its reader was late tells the journal; in a
// replay the same sound asks whether that block came up empty in the
// recorded session: if so it plays it empty again, if not it waits for its
// reader instead of playing silence. Reached through AudioStreams::journal,
// which is null when the server neither journals nor replays.
class PassJournal {
public:
    virtual ~PassJournal() = default;

    // Live: this sound's block came up empty because the disk was late.
    virtual void sampleBlockDry(int32_t soundHandle) = 0;
    // True while a journal is being replayed.
    virtual bool replaying() const = 0;
    // Replay: true when this sound's block of the current pass came up empty
    // in the recorded session.
    virtual bool wasDry(int32_t soundHandle) = 0;
};

} // namespace dorvu
