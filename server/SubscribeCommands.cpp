// The server commands "subscribe" topic rate and "unsubscribe" topic.
#include <cstdio>

#include "server/dorvuServer.h"

namespace dorvu {

PushDestination dorvuServer::pushDestinationOf(uint32_t senderAddress) const
{
    // Pushes go where the client's other replies go.
    PushDestination to;
    to.address = senderAddress;
    to.port = static_cast<uint16_t>(settings_.udpport + 1);
    return to;
}

void dorvuServer::subscribe(osc::ReceivedMessageArgumentIterator args, uint32_t senderAddress)
{
    const char* name = (args++)->AsString();
    // The rate may come as an int32 or a float.
    const double rate = args->IsInt32() ? args->AsInt32() : static_cast<double>(args->AsFloat());
    PushTopic topic{};
    if (!topicFromName(name, topic)) {
        std::printf("WARNING: dorvuServer cannot subscribe to unknown topic '%s'\n", name);
        return;
    }
    const auto result =
        pushes_->table.subscribe(pushDestinationOf(senderAddress), topic, rate, passClockNanos());
    if (result == SubscriptionTable::Result::BadRate)
        std::printf("WARNING: dorvuServer cannot subscribe to '%s' at %g pushes a second: the "
                    "rate must be above 0\n",
                    topicName(topic), rate);
    else if (result == SubscriptionTable::Result::Full)
        std::printf("WARNING: dorvuServer cannot subscribe %s to '%s': all %zu subscriptions "
                    "are taken\n",
                    addressText(senderAddress).text, topicName(topic),
                    SubscriptionTable::kCapacity);
}

void dorvuServer::unsubscribe(osc::ReceivedMessageArgumentIterator args, uint32_t senderAddress)
{
    const char* name = args->AsString();
    PushTopic topic{};
    if (!topicFromName(name, topic)) {
        std::printf("WARNING: dorvuServer cannot unsubscribe from unknown topic '%s'\n", name);
        return;
    }
    pushes_->table.unsubscribe(pushDestinationOf(senderAddress), topic);
}

} // namespace dorvu
