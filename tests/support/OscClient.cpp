/*
 * Test-side OSC transport over loopback UDP. OscClient keeps two sockets: sender_ sends every
 * datagram to serverPort_, and socket_, bound to serverPort_ + 1, hears the replies. OscPeer uses
 * one socket for both directions. Both poll through receiveWithin and decode through parseReply,
 * which keeps only int32, float and string arguments.
 */
#include "tests/support/OscClient.h"

#include <ctime>

#include <osc/OscReceivedElements.h>

#include <stdexcept>

namespace dorvu::test {

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

} // namespace

int32_t receiveWithin(DatagramSocket& socket, char* buffer, size_t capacity, Endpoint& from,
                      int timeoutMs)
{
    // One read happens before any wait, so a timeout of 0 still takes a datagram that is already
    // queued; with 200 the loop makes up to 200 further reads, each after a 1 ms sleep.
    int32_t size = socket.receive(buffer, capacity, from);
    for (int waited = 0; size < 0 && waited < timeoutMs; ++waited) {
        const timespec millisecond{0, 1000000L};
        nanosleep(&millisecond, nullptr);
        size = socket.receive(buffer, capacity, from);
    }
    return size;
}

OscClient::OscClient()
{
    // Reserve a free port P for the server and bind P + 1 for the replies.
    for (int attempt = 0; attempt < 200; ++attempt) {
        // The probe binds port 0 only to learn a free port P from the system; P is left for the
        // server, and the reply socket below takes P + 1.
        DatagramSocket probe;
        probe.open();
        probe.bind(0);
        const uint16_t port = probe.localPort();
        // Port 0 means the probe could not bind, and 65535 has no port above it, so both try a new
        // pair.
        if (port == 0 || port == 65535)
            continue;
        DatagramSocket reply;
        reply.open();
        // When P + 1 is taken, another P is tried, up to 200 attempts in all before the
        // constructor throws.
        if (!reply.bind(static_cast<uint16_t>(port + 1)))
            continue;
        socket_ = std::move(reply);
        serverPort_ = port;
        sender_.open();
        return;
    }
    throw std::runtime_error("no free port pair");
}

OscClient::OscClient(uint32_t localAddress, uint16_t serverPort)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        uint16_t port = serverPort;
        if (port == 0) {
            DatagramSocket probe;
            probe.open();
            probe.bind(localAddress, 0);
            port = probe.localPort();
        }
        if (port == 0 || port == 65535)
            continue;
        DatagramSocket reply;
        reply.open();
        // With a fixed serverPort every attempt would try the same reply port, so a failed bind
        // ends the loop at once.
        if (!reply.bind(localAddress, static_cast<uint16_t>(port + 1))) {
            if (serverPort != 0)
                break;
            continue;
        }
        socket_ = std::move(reply);
        serverPort_ = port;
        sender_.open();
        // Binding the sender to localAddress makes the server see each datagram come from that
        // address.
        sender_.bind(localAddress, 0);
        return;
    }
    throw std::runtime_error("no free reply port on that address");
}

void OscClient::sendRaw(const void* data, size_t size)
{
    sender_.sendTo(kLoopback, serverPort_, static_cast<const char*>(data), size);
}

std::optional<OscReply> OscClient::receive(int timeoutMs)
{
    // Pushes may be larger than any reply: room for the largest datagram.
    static char buffer[65536];
    Endpoint from;
    const int32_t size = receiveWithin(socket_, buffer, sizeof buffer, from, timeoutMs);
    if (size < 0)
        return std::nullopt;
    // The source is recorded before parsing, so it changes even when the datagram does not parse.
    lastSource_ = from;
    auto reply = parseReply(buffer, static_cast<size_t>(size));
    if (reply)
        reply->bytes = static_cast<size_t>(size);
    return reply;
}

void OscClient::drain()
{
    // The loop ends at the first read that finds nothing or the first datagram that does not
    // parse.
    while (receive(0)) {
    }
}

OscPeer::OscPeer(uint16_t serverPort, uint16_t port, uint32_t localAddress)
    : serverPort_(serverPort)
{
    if (!socket_.open() || !socket_.bind(localAddress, port))
        throw std::runtime_error("cannot bind a client socket");
}

void OscPeer::sendRaw(const void* data, size_t size)
{
    socket_.sendTo(kLoopback, serverPort_, static_cast<const char*>(data), size);
}

std::optional<OscPeer::Received> OscPeer::receive(int timeoutMs)
{
    // Unlike OscClient, a datagram that does not parse is consumed here and the call returns none.
    char buffer[4096];
    Endpoint from;
    const int32_t size = receiveWithin(socket_, buffer, sizeof buffer, from, timeoutMs);
    if (size < 0)
        return std::nullopt;
    auto reply = parseReply(buffer, static_cast<size_t>(size));
    if (!reply)
        return std::nullopt;
    return Received{*reply, from};
}

std::optional<OscReply> parseReply(const char* data, size_t size)
{
    try {
        osc::ReceivedPacket packet(data, size);
        osc::ReceivedMessage message(packet);
        OscReply reply;
        reply.address = message.AddressPattern();
        // Arguments of any type other than int32, float and string are skipped, so args can be
        // shorter than the message.
        for (auto arg = message.ArgumentsBegin(); arg != message.ArgumentsEnd(); ++arg) {
            if (arg->IsInt32())
                reply.args.emplace_back(arg->AsInt32());
            else if (arg->IsFloat())
                reply.args.emplace_back(arg->AsFloat());
            else if (arg->IsString())
                reply.args.emplace_back(std::string(arg->AsString()));
        }
        return reply;
    } catch (const osc::Exception&) {
        return std::nullopt;
    }
}

} // namespace dorvu::test
