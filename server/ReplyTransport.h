#pragma once

#include <cstddef>
#include <cstdint>

#include "server/DatagramSocket.h"

namespace dorvu {

// Where replies to clients go; the object table sends through it.
class ClientReplies {
public:
    virtual ~ClientReplies() = default;
    // One datagram to `address` at the reply port.
    virtual void sendTo(uint32_t address, const char* data, size_t size) = 0;
};

// The reply path of the server: the reply socket that "ping" connects to the
// pinging client, and a socket that sends to any client's address. Every
// reply goes to port udpport + 1. Send errors are ignored: a client that is
// gone must not disturb the server.
class ReplyTransport final : public ClientReplies {
public:
    // With `toConsole` (a replay) no socket is made: every reply becomes one
    // console line, "REPLY to <address>: <message>".
    explicit ReplyTransport(uint16_t replyPort, bool toConsole = false);

    // Replaces the reply socket by one connected to `address`; false, with
    // errno set, when it cannot be made.
    bool connectReplySocket(uint32_t address);
    // Sends through the connected reply socket, if there is one.
    void sendConnected(const char* data, size_t size);
    void sendTo(uint32_t address, const char* data, size_t size) override;
    // One datagram to `address` at `port`, without waiting: false when the
    // socket buffer is full or the send failed.
    bool trySendTo(uint32_t address, uint16_t port, const char* data, size_t size);
    void close();

private:
    void print(uint32_t address, const char* data, size_t size) const;

    uint16_t replyPort_;
    bool toConsole_;
    uint32_t connectedAddress_ = 0;
    DatagramSocket replySocket_;
    DatagramSocket sender_;
};

} // namespace dorvu
