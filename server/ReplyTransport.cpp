/*
 * Delivers replies over the server's socket or, during a replay, as console lines. destinationOf
 * works out each reply's destination afresh. It takes the client's address, then its source port
 * for a slash-form client or udpport + 1 for a bare-word one, overridden by any port a ping left
 * in the fixed table ports_. Slash-form replies are rewritten into slashBuffer_ before trySendTo
 * prints or sends them.
 */
#include "server/ReplyTransport.h"

#include <cstdio>

#include "server/AddressForm.h"
#include "server/OscText.h"

namespace dorvu {

ReplyTransport::ReplyTransport(int32_t udpport, bool toConsole)
    : bareReplyPort_(static_cast<uint16_t>(udpport + 1)), toConsole_(toConsole),
      slashBuffer_(kLargestReply + 8)
{
}

void ReplyTransport::setReplyPort(const ClientId& client, uint16_t port)
{
    RememberedPort* slot = nullptr;
    // An existing entry is reused, so a repeated ping replaces its port instead of taking a second
    // slot.
    for (RememberedPort& entry : ports_) {
        if (entry.port != 0 && entry.client == client) {
            slot = &entry;
            break;
        }
    }
    if (slot == nullptr && port == 0)
        return;
    if (slot == nullptr) {
        // A free entry, else the one set longest ago.
        slot = &ports_[0];
        // The first free entry wins; when none is free, the entry with the lowest setAt (the least
        // recently pinged client) is replaced.
        for (RememberedPort& entry : ports_) {
            if (entry.port == 0) {
                slot = &entry;
                break;
            }
            if (entry.setAt < slot->setAt)
                slot = &entry;
        }
    }
    slot->client = client;
    // Port 0 frees the entry; pings_ only grows, so a later ping always ranks newer.
    slot->port = port;
    slot->setAt = ++pings_;
}

ReplyDestination ReplyTransport::destinationOf(const ClientId& client) const
{
    ReplyDestination destination;
    destination.slashForm = client.slashForm;
    destination.endpoint.address = client.address;
    destination.endpoint.port = client.slashForm ? client.port : bareReplyPort_;
    for (const RememberedPort& entry : ports_) {
        if (entry.port != 0 && entry.client == client) {
            destination.endpoint.port = entry.port;
            break;
        }
    }
    return destination;
}

void ReplyTransport::sendTo(const ClientId& client, const char* data, size_t size)
{
    const ReplyDestination destination = destinationOf(client);
    if (destination.endpoint.port == 0)
        return;
    if (destination.slashForm) {
        size = toSlashForm(data, size, slashBuffer_.data(), slashBuffer_.size());
        // A zero size from toSlashForm drops the reply.
        if (size == 0)
            return;
        data = slashBuffer_.data();
    }
    trySendTo(destination.endpoint.address, destination.endpoint.port, data, size);
}

bool ReplyTransport::trySendTo(uint32_t address, uint16_t port, const char* data, size_t size)
{
    if (toConsole_) {
        print(address, data, size);
        return true;
    }
    // Returns false when sendFrom set no socket or the socket is closed; sendTo ignores the
    // result.
    return socket_ != nullptr && socket_->isOpen() && socket_->sendTo(address, port, data, size);
}

void ReplyTransport::print(uint32_t address, const char* data, size_t size) const
{
    char text[1200];
    describeDatagram(data, size, text, sizeof text);
    std::printf("REPLY to %s: %s\n", addressText(address).text, text);
}

} // namespace dorvu
