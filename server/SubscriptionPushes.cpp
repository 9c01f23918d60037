/*
 * Sends the pushes of every due subscription once per pass. pushDue first expires silent clients,
 * then lets the table call back for each due subscription and dispatches on its topic: status
 * replies are written into fixed buffers, scene pushes go through ScenePush with a sender bound to
 * the destination, and level pushes measure the block just mixed. Each callback adds one sent or
 * one dropped count, except a status push made without a status.
 */
#include "server/SubscriptionPushes.h"

#include <algorithm>

#include "server/AddressForm.h"
#include "server/ReplyTransport.h"
#include "server/ServerSettings.h"
#include "server/dorvuDB.h"

namespace dorvu {

namespace {

// Sends one subscription's datagrams to its client.
class DestinationSender final : public PushSender {
public:
    // Adapts the reply transport to the PushSender that ScenePush writes through; it keeps its own
    // copy of the destination.
    DestinationSender(ReplyTransport& replies, const PushDestination& to)
        : replies_(replies), to_(to)
    {
    }
    bool send(const char* data, size_t size) override
    {
        return replies_.trySendTo(to_.address, to_.port, data, size);
    }

private:
    ReplyTransport& replies_;
    PushDestination to_;
};

} // namespace

void SubscriptionPushes::pushDue(int64_t now, dorvuDB& db, const ServerSettings& settings,
                                 const int16_t* block, int32_t blockSize,
                                 const StatusFields* status)
{
    // Expiry runs first, so a client silent too long gets no push in this pass.
    table.expire(now);
    table.pushDue(now, [&](Subscription& s) {
        bool sent = true;
        switch (s.topic) {
        case PushTopic::Status:
            if (status == nullptr)
                return;
            sent = pushStatus(s, *status);
            break;
        case PushTopic::Scene: {
            DestinationSender sender(replies_, s.destination);
            sent = scene_.push(db, settings, s.scene, s.destination.slashForm, sender);
            break;
        }
        case PushTopic::Levels:
            sent = pushLevels(s, block, blockSize, settings.outputChannels);
            break;
        }
        if (sent)
            ++pushesSent_;
        else
            ++pushesDropped_;
    });
}

bool SubscriptionPushes::pushLevels(const Subscription& s, const int16_t* block,
                                    int32_t blockSize, int32_t channels)
{
    // At most 16 channels are measured, the size of levels_: an array of 24 outputs reports 16.
    const int32_t measured = std::min(channels, static_cast<int32_t>(levels_.size()));
    measureChannelLevels(block, blockSize, measured, levels_.data());
    message_.begin(s.destination.slashForm ? "/client" : "client");
    message_.addString("levels");
    message_.addInt(measured);
    for (int32_t c = 0; c < measured; ++c) {
        message_.addFloat(levels_[static_cast<size_t>(c)].peak);
        message_.addFloat(levels_[static_cast<size_t>(c)].rms);
    }
    return replies_.trySendTo(s.destination.address, s.destination.port, message_.data(),
                              message_.size());
}

bool SubscriptionPushes::pushStatus(const Subscription& s, const StatusFields& status)
{
    // Exactly the reply to "server" "status", in the client's form.
    size_t size = writeStatusReply(status, statusReply_.data(), statusReply_.size());
    const char* data = statusReply_.data();
    // A size of 0 from either step sends nothing and returns false, which pushDue counts as
    // dropped.
    if (size > 0 && s.destination.slashForm) {
        size = toSlashForm(data, size, slashReply_.data(), slashReply_.size());
        data = slashReply_.data();
    }
    return size > 0 && replies_.trySendTo(s.destination.address, s.destination.port, data, size);
}

} // namespace dorvu
