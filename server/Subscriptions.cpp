/*
 * Keeps the fixed table of subscriptions and maps topic words to topics. subscribe turns a rate
 * into a period and renews the entry for the same client and topic, or else takes the first free
 * slot; heard and expire keep entries alive or end them after silence.
 */
#include "server/Subscriptions.h"

#include <algorithm>
#include <cmath>

#include "server/CommandName.h"

namespace dorvu {

namespace {

struct TopicName {
    PushTopic topic;
    const char* name;
};

// One list serves both directions: topicFromName matches words against it and topicName reads
// names from it.
constexpr TopicName kTopics[] = {
    {PushTopic::Status, "status"},
    {PushTopic::Scene, "scene"},
    {PushTopic::Levels, "levels"},
};

} // namespace

bool topicFromName(const char* name, PushTopic& topic)
{
    for (const TopicName& t : kTopics) {
        if (commandIs(name, t.name)) {
            topic = t.topic;
            return true;
        }
    }
    return false;
}

const char* topicName(PushTopic topic)
{
    for (const TopicName& t : kTopics) {
        if (t.topic == topic)
            return t.name;
    }
    return "";
}

SubscriptionTable::Result SubscriptionTable::subscribe(const PushDestination& destination,
                                                       PushTopic topic, double rate, int64_t now)
{
    // Rates beyond a million a second would round to a period of zero; they
    // mean "every pass" anyway. Rates below one push in about eleven days
    // would give a period past what 64 bits of nanoseconds hold; they mean
    // "almost never", which such a period still says.
    if (!(rate > 0.0) || !std::isfinite(rate))
        return Result::BadRate;
    // 10 a second gives 100,000,000 ns; 2,000,000 a second is clamped to 1e6 and gives 1,000 ns.
    const auto period = static_cast<int64_t>(1e9 / std::clamp(rate, 1e-6, 1e6));
    Subscription* free = nullptr;
    for (Subscription& s : entries_) {
        if (s.active && s.topic == topic && s.destination.sameClient(destination)) {
            // A renewal keeps the scene cursor, so a scene walk in progress continues; the new
            // destination may change the reply form.
            s.destination = destination;
            s.periodNanos = period;
            s.nextPushNanos = now;
            s.lastHeardNanos = now;
            return Result::Updated;
        }
        if (!s.active && free == nullptr)
            free = &s;
    }
    if (free == nullptr)
        return Result::Full;
    *free = Subscription{};
    free->active = true;
    free->topic = topic;
    free->destination = destination;
    free->periodNanos = period;
    free->nextPushNanos = now;
    free->lastHeardNanos = now;
    return Result::Subscribed;
}

bool SubscriptionTable::unsubscribe(const PushDestination& destination, PushTopic topic)
{
    for (Subscription& s : entries_) {
        if (s.active && s.topic == topic && s.destination.sameClient(destination)) {
            s.active = false;
            return true;
        }
    }
    return false;
}

void SubscriptionTable::heard(uint32_t address, int64_t now)
{
    for (Subscription& s : entries_) {
        // Only the address is compared, so a datagram from that host keeps every subscription of
        // that host alive, whatever its port.
        if (s.active && s.destination.address == address)
            s.lastHeardNanos = now;
    }
}

void SubscriptionTable::expire(int64_t now)
{
    for (Subscription& s : entries_) {
        // Strictly longer: an entry heard at 0 still lives at exactly 60 s and ends at 60 s plus 1
        // ns.
        if (s.active && now - s.lastHeardNanos > kSilenceNanos)
            s.active = false;
    }
}

void SubscriptionTable::clear()
{
    for (Subscription& s : entries_)
        s.active = false;
}

bool SubscriptionTable::any(PushTopic topic) const
{
    for (const Subscription& s : entries_) {
        if (s.active && s.topic == topic)
            return true;
    }
    return false;
}

bool SubscriptionTable::due(PushTopic topic, int64_t now) const
{
    for (const Subscription& s : entries_) {
        if (s.active && s.topic == topic && now >= s.nextPushNanos)
            return true;
    }
    return false;
}

size_t SubscriptionTable::activeCount() const
{
    size_t n = 0;
    for (const Subscription& s : entries_)
        n += s.active ? 1 : 0;
    return n;
}

} // namespace dorvu
