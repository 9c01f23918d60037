#include "server/ReplyTransport.h"

#include <utility>

namespace dorvu {

ReplyTransport::ReplyTransport(uint16_t replyPort) : replyPort_(replyPort)
{
    sender_.open();
}

bool ReplyTransport::connectReplySocket(uint32_t address)
{
    DatagramSocket socket;
    if (!socket.open() || !socket.connect(address, replyPort_))
        return false;
    replySocket_ = std::move(socket);
    return true;
}

void ReplyTransport::sendConnected(const char* data, size_t size)
{
    if (replySocket_.isOpen())
        replySocket_.send(data, size);
}

void ReplyTransport::sendTo(uint32_t address, const char* data, size_t size)
{
    if (sender_.isOpen())
        sender_.sendTo(address, replyPort_, data, size);
}

bool ReplyTransport::trySendTo(uint32_t address, uint16_t port, const char* data, size_t size)
{
    return sender_.isOpen() && sender_.sendTo(address, port, data, size);
}

void ReplyTransport::close()
{
    replySocket_.close();
    sender_.close();
}

} // namespace dorvu
