#include "server/ReplyTransport.h"

#include <cstdio>
#include <utility>

#include "server/OscText.h"

namespace dorvu {

ReplyTransport::ReplyTransport(uint16_t replyPort, bool toConsole)
    : replyPort_(replyPort), toConsole_(toConsole)
{
    if (!toConsole_)
        sender_.open();
}

bool ReplyTransport::connectReplySocket(uint32_t address)
{
    if (toConsole_) {
        connectedAddress_ = address;
        return true;
    }
    DatagramSocket socket;
    if (!socket.open() || !socket.connect(address, replyPort_))
        return false;
    replySocket_ = std::move(socket);
    return true;
}

void ReplyTransport::sendConnected(const char* data, size_t size)
{
    if (toConsole_) {
        print(connectedAddress_, data, size);
        return;
    }
    if (replySocket_.isOpen())
        replySocket_.send(data, size);
}

void ReplyTransport::sendTo(uint32_t address, const char* data, size_t size)
{
    if (toConsole_) {
        print(address, data, size);
        return;
    }
    if (sender_.isOpen())
        sender_.sendTo(address, replyPort_, data, size);
}

bool ReplyTransport::trySendTo(uint32_t address, uint16_t port, const char* data, size_t size)
{
    if (toConsole_) {
        print(address, data, size);
        return true;
    }
    return sender_.isOpen() && sender_.sendTo(address, port, data, size);
}

void ReplyTransport::print(uint32_t address, const char* data, size_t size) const
{
    char text[1200];
    describeDatagram(data, size, text, sizeof text);
    std::printf("REPLY to %s: %s\n", addressText(address).text, text);
}

void ReplyTransport::close()
{
    replySocket_.close();
    sender_.close();
}

} // namespace dorvu
