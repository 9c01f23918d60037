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

struct OscReply {
    std::string address;
    std::vector<OscValue> args;
    size_t bytes = 0;  // size of the datagram, where it was received
};

// A client on loopback: sends to the server's port and receives replies on
// the port above it.
class OscClient {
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

    template <typename... Args>
    void send(const char* address, const Args&... args)
    {
        char buffer[4096];
        osc::OutboundPacketStream packet(buffer, sizeof buffer);
        packet << osc::BeginMessage(address);
        (packet << ... << args);
        packet << osc::EndMessage;
        sendRaw(packet.Data(), packet.Size());
    }
    void sendRaw(const void* data, size_t size);

    // The next reply, waiting up to `timeoutMs`; none when nothing came.
    std::optional<OscReply> receive(int timeoutMs = 200);
    // Drops every reply that waits.
    void drain();

private:
    DatagramSocket socket_;
    DatagramSocket sender_;
    uint16_t serverPort_ = 0;
};

// Reads an OSC message; none when it does not parse.
std::optional<OscReply> parseReply(const char* data, size_t size);

} // namespace dorvu::test
