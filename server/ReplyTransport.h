#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "server/DatagramSocket.h"
#include "spatial/ClientId.h"

namespace dorvu {

// Where replies to clients go; the object table sends through it.
class ClientReplies {
public:
    virtual ~ClientReplies() = default;
    // One reply datagram to `client`, at its reply destination and in its
    // form. `data` is one OSC message with a bare-word address ("client").
    virtual void sendTo(const ClientId& client, const char* data, size_t size) = 0;
};

// A client's reply destination: where its replies go and in which form.
struct ReplyDestination {
    Endpoint endpoint;
    bool slashForm = false;
};

// The reply path of the server. Every reply leaves from the server's own
// receiving socket, so its source port is `udpport`. A bare-word client gets
// its replies at its address and `udpport` + 1, a slash-form client at its
// address and source port, in the slash form; a "ping" with a port moves a
// client's replies to that port, the latest "ping" counting. Send errors are
// ignored: a client that is gone must not disturb the server.
class ReplyTransport final : public ClientReplies {
public:
    // Clients whose "ping" port is remembered; beyond that the one that
    // pinged longest ago is forgotten and falls back to its default.
    static constexpr size_t kRememberedPorts = 256;
    // The largest reply the slash form can be made of.
    static constexpr size_t kLargestReply = 65536;

    // With `toConsole` (a replay) nothing is sent: every reply becomes one
    // console line, "REPLY to <address>: <message>".
    explicit ReplyTransport(int32_t udpport, bool toConsole = false);

    // Replies leave from this socket (the server's receiving socket).
    void sendFrom(DatagramSocket* socket) { socket_ = socket; }
    // Replies for `client` go to its address at `port` from now on; 0 gives
    // it back its default destination.
    void setReplyPort(const ClientId& client, uint16_t port);
    ReplyDestination destinationOf(const ClientId& client) const;
    void sendTo(const ClientId& client, const char* data, size_t size) override;
    // One datagram, as it stands, to `address` at `port`, without waiting:
    // false when the socket buffer is full or the send failed.
    bool trySendTo(uint32_t address, uint16_t port, const char* data, size_t size);

private:
    void print(uint32_t address, const char* data, size_t size) const;

    struct RememberedPort {
        ClientId client;
        uint16_t port = 0;  // 0: the entry is free
        uint64_t setAt = 0;
    };

    uint16_t bareReplyPort_;
    bool toConsole_;
    DatagramSocket* socket_ = nullptr;
    std::array<RememberedPort, kRememberedPorts> ports_{};
    uint64_t pings_ = 0;
    std::vector<char> slashBuffer_;
};

} // namespace dorvu
