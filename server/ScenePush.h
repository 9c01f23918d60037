#pragma once

#include <cstddef>
#include <cstdint>

#include "server/PushMessage.h"
#include "server/Subscriptions.h"

namespace dorvu {

class dorvuDB;
struct SpatialSettings;

// Sends one datagram; false when it could not be sent now (a full socket
// buffer), which ends the push.
class PushSender {
public:
    virtual ~PushSender() = default;
    virtual bool send(const char* data, size_t size) = 0;
};

// Builds the pushes of the "scene" topic. A walk of the table is a frame:
//   "client" "scene" "begin" frame mode speakers, then x y z per speaker
//   "client" "scene" "listeners" frame, then per listener:
//       handle x y z facing-x facing-y facing-z
//   "client" "scene" "sounds" frame, then per sound:
//       handle listener kind playing x y z gain level
//   "client" "scene" "end" frame listeners sounds
// (with "/client" for clients of the slash form). A push sends at most
// kDatagramsPerPush datagrams of at most PushMessage::kCapacity bytes, and
// at most kBytesPerPush bytes in all, so that a client's receive queue of
// the usual size takes a whole push; a frame that does not fit goes on in
// the next push of the same subscription, and a push never goes past the
// end of a frame.
class ScenePush {
public:
    static constexpr int kDatagramsPerPush = 16;
    static constexpr size_t kBytesPerPush = 65536;

    // Returns false when a send failed and the push was cut short.
    bool push(dorvuDB& db, const SpatialSettings& settings, SceneCursor& cursor, bool slashForm,
              PushSender& sender);

private:
    void beginMessage(const char* part, const SceneCursor& cursor, bool slashForm,
                      size_t limit);
    void addSpeakers(const SpatialSettings& settings);
    // Fills the message with records from the cursor's slot on; true when
    // the walk of that table is complete.
    bool addListeners(dorvuDB& db, SceneCursor& cursor);
    bool addSounds(dorvuDB& db, SceneCursor& cursor);

    PushMessage message_;
};

} // namespace dorvu
