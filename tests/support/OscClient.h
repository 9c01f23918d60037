#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <osc/OscOutboundPacketStream.h>

#include "server/DatagramSocket.h"

namespace dorvu::test {

using OscValue = std::variant<int32_t, float, std::string>;

// One message with these arguments, each written with the type it has.
template <typename... Args>
void writeMessage(osc::OutboundPacketStream& packet, const char* address, const Args&... args)
{
    packet << osc::BeginMessage(address);
    (packet << ... << args);
    packet << osc::EndMessage;
}

// Sends messages to the server, each built from its arguments' types.
class MessageSender {
public:
    virtual ~MessageSender() = default;
    template <typename... Args>
    void send(const char* address, const Args&... args)
    {
        char buffer[4096];
        osc::OutboundPacketStream packet(buffer, sizeof buffer);
        writeMessage(packet, address, args...);
        sendRaw(packet.Data(), packet.Size());
    }
    virtual void sendRaw(const void* data, size_t size) = 0;
};

// Receives one datagram on a non-blocking socket, looking again every
// millisecond for up to `timeoutMs`; -1 when none came.
int32_t receiveWithin(DatagramSocket& socket, char* buffer, size_t capacity, Endpoint& from,
                      int timeoutMs);

struct OscReply {
    std::string address;
    std::vector<OscValue> args;
    size_t bytes = 0;  // size of the datagram, where it was received
};

// A client on loopback: sends to the server's port and receives replies on
// the port above it.
class OscClient final : public MessageSender {
public:
    // Reserves a free port pair: the server's port and, bound here, the
    // reply port above it.
    OscClient();
    // A client on one loopback address only (127.0.0.2 is a second host on
    // the same machine): it sends from that address and binds the reply port
    // on it. `serverPort` 0 reserves a free port pair as above.
    OscClient(uint32_t localAddress, uint16_t serverPort);

    uint16_t serverPort() const { return serverPort_; }
    uint16_t replyPort() const { return static_cast<uint16_t>(serverPort_ + 1); }

    void sendRaw(const void* data, size_t size) override;

    // The next reply, waiting up to `timeoutMs`; none when nothing came.
    std::optional<OscReply> receive(int timeoutMs = 200);
    // Drops every reply that waits.
    void drain();
    // Where the latest reply came from.
    Endpoint lastSource() const { return lastSource_; }

private:
    DatagramSocket socket_;
    DatagramSocket sender_;
    uint16_t serverPort_ = 0;
    Endpoint lastSource_;
};

// One UDP socket that sends to the server and hears what comes back to it,
// as most OSC libraries do: bound to a loopback address at `port` (0: a
// free one), each reply read with the endpoint it came from.
class OscPeer final : public MessageSender {
public:
    explicit OscPeer(uint16_t serverPort, uint16_t port = 0, uint32_t localAddress = 0x7F000001);

    uint16_t port() const { return socket_.localPort(); }

    void sendRaw(const void* data, size_t size) override;

    struct Received {
        OscReply reply;
        Endpoint from;
    };
    // The next datagram that parses, waiting up to `timeoutMs`.
    std::optional<Received> receive(int timeoutMs = 200);

private:
    DatagramSocket socket_;
    uint16_t serverPort_;
};

// Reads an OSC message; none when it does not parse.
std::optional<OscReply> parseReply(const char* data, size_t size);

} // namespace dorvu::test
