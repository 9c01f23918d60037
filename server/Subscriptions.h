#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dorvu {

// What a client can subscribe to.
enum class PushTopic : int32_t { Status, Scene, Levels };

// The topic named by a word ("status", "scene", "levels", any letter case);
// false when the word names none.
bool topicFromName(const char* name, PushTopic& topic);
const char* topicName(PushTopic topic);

// Where a client's replies go and in which form.
struct PushDestination {
    uint32_t address = 0;  // IPv4, first octet in the most significant byte
    uint16_t port = 0;
    bool slashForm = false;  // "/client" rather than "client"

    bool sameClient(const PushDestination& other) const
    {
        return address == other.address && port == other.port;
    }
};

// How far a "scene" push has walked the table; the next push of the same
// subscription continues from there.
struct SceneCursor {
    enum class Step : int32_t { Begin, Listeners, Sounds, End };
    Step step = Step::Begin;
    int32_t frame = 0;         // counts complete walks of the table
    int32_t nextSlot = 0;      // the slot the walk looks at next
    int32_t listenersSent = 0;
    int32_t soundsSent = 0;
};

struct Subscription {
    bool active = false;
    PushTopic topic = PushTopic::Status;
    PushDestination destination;
    int64_t periodNanos = 0;
    int64_t nextPushNanos = 0;
    int64_t lastHeardNanos = 0;
    SceneCursor scene;
};

// The subscriptions of every client, in a table of fixed size made once, so
// that the passes that consult it never allocate. Times are in nanoseconds of
// the pass clock (passes times the block period), so a run that is not paced
// by a device expires and pushes by the audio it has made.
class SubscriptionTable {
public:
    static constexpr size_t kCapacity = 64;
    // A client that sends nothing for this long loses its subscriptions.
    static constexpr int64_t kSilenceNanos = 60'000'000'000;

    enum class Result { Subscribed, Updated, BadRate, Full };

    // Pushes `topic` to `destination` `rate` times a second, from the pass
    // at `now` on; a second subscription to the same topic changes the rate.
    Result subscribe(const PushDestination& destination, PushTopic topic, double rate,
                     int64_t now);
    // True when there was such a subscription.
    bool unsubscribe(const PushDestination& destination, PushTopic topic);
    // A datagram came from this client: its subscriptions stay alive.
    void heard(uint32_t address, int64_t now);
    // Ends the subscriptions of clients silent for longer than kSilenceNanos.
    void expire(int64_t now);
    void clear();

    // Whether a subscription to `topic` is active.
    bool any(PushTopic topic) const;
    // Whether a subscription to `topic` is due at `now`.
    bool due(PushTopic topic, int64_t now) const;
    size_t activeCount() const;

    // Calls `push(subscription)` for every subscription due at `now`, then
    // schedules its next push. A push may be late but never repeats to catch
    // up, so a topic is pushed at most once per pass.
    template <typename Push>
    void pushDue(int64_t now, Push&& push)
    {
        for (Subscription& s : entries_) {
            if (!s.active || now < s.nextPushNanos)
                continue;
            push(s);
            s.nextPushNanos += s.periodNanos;
            if (s.nextPushNanos <= now)
                s.nextPushNanos = now + s.periodNanos;
        }
    }

    const std::array<Subscription, kCapacity>& entries() const { return entries_; }

private:
    std::array<Subscription, kCapacity> entries_{};
};

} // namespace dorvu
