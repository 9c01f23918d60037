// The server commands "subscribe" topic rate and "unsubscribe" topic.
#include <cstdio>

#include "server/ArgumentRead.h"
#include "server/dorvuServer.h"

namespace dorvu {

// Builds the subscription key from the reply routing: sameClient compares address and port, so
// replies routed to another port make another client.
PushDestination dorvuServer::pushDestinationOf(const ClientId& client) const
{
    // Pushes go where the client's other replies go, in its form.
    const ReplyDestination destination = replies_.destinationOf(client);
    PushDestination to;
    to.address = destination.endpoint.address;
    to.port = destination.endpoint.port;
    to.slashForm = destination.slashForm;
    return to;
}

void dorvuServer::subscribe(osc::ReceivedMessageArgumentIterator args, const ClientId& client)
{
    // The first argument is the topic word, the second the rate in pushes a second.
    const char* name = readString(*args++);
    const double rate = readFloat(*args);
    PushTopic topic{};
    if (!topicFromName(name, topic)) {
        std::printf("WARNING: dorvuServer cannot subscribe to unknown topic '%s'\n", name);
        return;
    }
    // The pass clock stamps the subscription, so its first push is due from this pass-clock time
    // on.
    const auto result =
        pushes_->table.subscribe(pushDestinationOf(client), topic, rate, passClockNanos());
    // Subscribed and Updated print nothing; a rate of 0, a negative rate or a non-finite one gives
    // BadRate.
    if (result == SubscriptionTable::Result::BadRate)
        std::printf("WARNING: dorvuServer cannot subscribe to '%s' at %g pushes a second: the "
                    "rate must be above 0\n",
                    topicName(topic), rate);
    else if (result == SubscriptionTable::Result::Full)
        std::printf("WARNING: dorvuServer cannot subscribe %s to '%s': all %zu subscriptions "
                    "are taken\n",
                    addressText(client.address).text, topicName(topic),
                    SubscriptionTable::kCapacity);
}

void dorvuServer::unsubscribe(osc::ReceivedMessageArgumentIterator args, const ClientId& client)
{
    const char* name = readString(*args);
    PushTopic topic{};
    if (!topicFromName(name, topic)) {
        std::printf("WARNING: dorvuServer cannot unsubscribe from unknown topic '%s'\n", name);
        return;
    }
    // Nothing is printed when there was no such subscription.
    pushes_->table.unsubscribe(pushDestinationOf(client), topic);
}

} // namespace dorvu
