/*
 * Streams a snapshot of the scene to one client as OSC messages in four parts (begin, listeners,
 * sounds and end), spread over as many push calls as the byte and datagram budgets need. A
 * caller-owned SceneCursor carries the state between calls: the next part, the next table slot,
 * the counts sent so far and the frame number. Each part is built in the one reused message_,
 * limited to what remains of this call's budget.
 */
#include "server/ScenePush.h"

#include "server/SceneRecords.h"
#include "server/dorvuDB.h"

namespace dorvu {

namespace {

constexpr size_t kListenerTags = 7;
constexpr size_t kListenerBytes = 7 * 4;
// Room for the head of any part of a frame and a few records.
constexpr size_t kSmallestDatagram = 512;

} // namespace

void ScenePush::beginMessage(const char* part, const SceneCursor& cursor, bool slashForm,
                             size_t limit)
{
    // Every part opens with "scene", its name and the frame, so the parts of one frame can be
    // matched.
    message_.begin(slashForm ? "/client" : "client", limit);
    message_.addString("scene");
    message_.addString(part);
    message_.addInt(cursor.frame);
}

void ScenePush::addSpeakers(const SpatialSettings& settings)
{
    for (int32_t i = 0; i < settings.speakerCount; ++i) {
        const Vec3& p = settings.speakers[static_cast<size_t>(i)].position;
        message_.addFloat(p.x);
        message_.addFloat(p.y);
        message_.addFloat(p.z);
    }
}

// Returns false when the next listener does not fit, leaving nextSlot on it so the next message
// resumes there; empty slots are skipped, and slots up to topListener are included.
bool ScenePush::addListeners(dorvuDB& db, SceneCursor& cursor)
{
    for (; cursor.nextSlot <= db.topListener; ++cursor.nextSlot) {
        const Listener* listener = db.listeners[static_cast<size_t>(cursor.nextSlot)].get();
        if (listener == nullptr)
            continue;
        if (!message_.fits(kListenerTags, kListenerBytes))
            return false;
        const ListenerRecord r = listenerRecord(*listener);
        message_.addInt(r.handle);
        message_.addFloat(r.position.x);
        message_.addFloat(r.position.y);
        message_.addFloat(r.position.z);
        message_.addFloat(r.facing.x);
        message_.addFloat(r.facing.y);
        message_.addFloat(r.facing.z);
        ++cursor.listenersSent;
    }
    return true;
}

bool ScenePush::addSounds(dorvuDB& db, SceneCursor& cursor)
{
    // Neighbouring sounds mostly share a listener: look it up once per run.
    int32_t cachedHandle = 0;
    // With cachedHandle starting at 0 and this pointer null, sounds with listener handle 0 get no
    // listener without a lookup.
    const Listener* cached = nullptr;
    for (; cursor.nextSlot <= db.topSound; ++cursor.nextSlot) {
        const auto slot = static_cast<size_t>(cursor.nextSlot);
        ASound* sound = db.sounds[slot].get();
        if (sound == nullptr)
            continue;
        if (sound->listenerHandle() != cachedHandle) {
            cachedHandle = sound->listenerHandle();
            cached = db.findListener(cachedHandle);
        }
        // The record is made before the check because the length of the kind string sets the room
        // needed: nine arguments, eight words plus the padded kind, which comes to 40 bytes for
        // "sample".
        const SoundRecord r = soundRecord(*sound, cached, db.soundPeaks[slot]);
        if (!message_.fits(9, 8 * 4 + PushMessage::stringBytes(r.kind)))
            return false;
        message_.addInt(r.handle);
        message_.addInt(r.listener);
        message_.addString(r.kind);
        message_.addInt(r.playing);
        message_.addFloat(r.position.x);
        message_.addFloat(r.position.y);
        message_.addFloat(r.position.z);
        message_.addFloat(r.gain);
        message_.addFloat(r.level);
        ++cursor.soundsSent;
    }
    return true;
}

bool ScenePush::push(dorvuDB& db, const SpatialSettings& settings, SceneCursor& cursor,
                     bool slashForm, PushSender& sender)
{
    using Step = SceneCursor::Step;
    size_t bytes = 0;
    // With 600 bytes of budget left, another datagram is built with a limit of 600; with 500 left,
    // the call ends.
    for (int sent = 0; sent < kDatagramsPerPush && bytes + kSmallestDatagram <= kBytesPerPush;
         ++sent) {
        const size_t limit = kBytesPerPush - bytes;
        switch (cursor.step) {
        case Step::Begin:
            beginMessage("begin", cursor, slashForm, limit);
            message_.addInt(settings.spatialization);
            message_.addInt(settings.speakerCount);
            addSpeakers(settings);
            cursor.step = Step::Listeners;
            cursor.nextSlot = 0;
            cursor.listenersSent = 0;
            cursor.soundsSent = 0;
            break;
        case Step::Listeners:
            beginMessage("listeners", cursor, slashForm, limit);
            // When the listeners do not all fit, the step stays, and the next message, in this
            // call or the next, continues from nextSlot.
            if (addListeners(db, cursor)) {
                cursor.step = Step::Sounds;
                cursor.nextSlot = 0;
            }
            break;
        case Step::Sounds:
            beginMessage("sounds", cursor, slashForm, limit);
            if (addSounds(db, cursor))
                cursor.step = Step::End;
            break;
        case Step::End:
            beginMessage("end", cursor, slashForm, limit);
            message_.addInt(cursor.listenersSent);
            message_.addInt(cursor.soundsSent);
            cursor.step = Step::Begin;
            ++cursor.frame;
            // End finishes the call; the next call starts the following frame at begin.
            return sender.send(message_.data(), message_.size());
        }
        if (!sender.send(message_.data(), message_.size()))
            return false;
        // Only the sizes actually sent count, so each following message gets a smaller limit.
        bytes += message_.size();
    }
    return true;
}

} // namespace dorvu
