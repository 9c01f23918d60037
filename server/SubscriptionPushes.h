#pragma once

#include <array>
#include <cstdint>

#include "server/ChannelLevels.h"
#include "server/PushMessage.h"
#include "server/ScenePush.h"
#include "server/ServerStatus.h"
#include "server/Subscriptions.h"

namespace dorvu {

class ReplyTransport;
class dorvuDB;
struct ServerSettings;

// The subscriptions of all clients and the pushes they ask for. Everything a
// push needs is made here once; a pass that pushes allocates nothing, and a
// push that finds the socket buffer full is dropped and counted rather than
// waited for.
class SubscriptionPushes {
public:
    explicit SubscriptionPushes(ReplyTransport& replies) : replies_(replies) {}

    // Ends the subscriptions of silent clients, then sends every push due at
    // `now`. Call after the mix, so that levels describe the block about to
    // be written. `status` is the server's status reply, needed only when a
    // "status" push is due (see SubscriptionTable::due).
    void pushDue(int64_t now, dorvuDB& db, const ServerSettings& settings,
                 const int16_t* block, int32_t blockSize, const StatusFields* status);

    SubscriptionTable table;
    uint64_t pushesSent() const { return pushesSent_; }
    uint64_t pushesDropped() const { return pushesDropped_; }

private:
    bool pushLevels(const Subscription& s, const int16_t* block, int32_t blockSize,
                    int32_t channels);
    bool pushStatus(const Subscription& s, const StatusFields& status);

    ReplyTransport& replies_;
    ScenePush scene_;
    PushMessage message_;
    std::array<ChannelLevel, 16> levels_{};
    std::array<char, 1024> statusReply_{};
    std::array<char, 1040> slashReply_{};
    uint64_t pushesSent_ = 0;
    uint64_t pushesDropped_ = 0;
};

} // namespace dorvu
