/*
 * Wraps a non-blocking IPv4 UDP descriptor whose receives also collect the kernel's drop count,
 * which arrives as SO_RXQ_OVFL control data. DatagramBatch owns all receive storage. The batch
 * receive points one message header at each slot's bytes, sender address and control area, then
 * copies the lengths and senders back into the batch. Addresses and ports stay in host order at
 * the interface and are converted only when a sockaddr_in is built or read. Every call after open
 * uses fd_ as it stands, so bind, connect and the option calls fail until open succeeds.
 */
#include "server/DatagramSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace dorvu {

namespace {

// Builds a zeroed sockaddr_in from host-order values; the value-initialisation also clears
// sin_zero.
sockaddr_in endpoint(uint32_t address, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}

// Room for the drop count that SO_RXQ_OVFL attaches.
constexpr size_t kDropControlBytes = CMSG_SPACE(sizeof(uint32_t));

// The kernel's drop count, when the message carries one.
void readDropCount(msghdr& message, uint32_t& drops)
{
    // Walks every control message. When several carry a count the last one wins, and `drops` keeps
    // its old value when none does.
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL)
            std::memcpy(&drops, CMSG_DATA(c), sizeof drops);
    }
}

} // namespace

struct DatagramBatch::Headers {
    std::vector<mmsghdr> messages;
    std::vector<iovec> data;
    std::vector<sockaddr_in> from;
    std::vector<char> control;  // kDropControlBytes per message, aligned for cmsghdr
};

// Every slot gets `capacity` bytes in one contiguous buffer: for example count 32 and capacity
// 2048 give 65536 bytes, with slot i starting at i * 2048.
DatagramBatch::DatagramBatch(int32_t count, size_t capacity)
    : capacity_(capacity), bytes_(static_cast<size_t>(count) * capacity),
      lengths_(static_cast<size_t>(count)), senders_(static_cast<size_t>(count)),
      headers_(std::make_unique<Headers>())
{
    const auto n = static_cast<size_t>(count);
    headers_->messages.resize(n);
    headers_->data.resize(n);
    headers_->from.resize(n);
    // CMSG_SPACE is a multiple of the header's alignment; the vector's
    // storage is aligned for any fundamental type.
    headers_->control.resize(n * kDropControlBytes);
}

DatagramBatch::~DatagramBatch() = default;

DatagramSocket::~DatagramSocket()
{
    close();
}

// The descriptor is moved out and the source is left at -1, so only one object ever closes it.
DatagramSocket::DatagramSocket(DatagramSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), kernelDrops_(other.kernelDrops_)
{
}

DatagramSocket& DatagramSocket::operator=(DatagramSocket&& other) noexcept
{
    // Without the self check, close would shut the descriptor before taking it back from itself.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        kernelDrops_ = other.kernelDrops_;
    }
    return *this;
}

bool DatagramSocket::open()
{
    // Reopening closes any earlier descriptor first, so it is not leaked.
    close();
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return fd_ >= 0;
}

bool DatagramSocket::bind(uint16_t port)
{
    return bind(INADDR_ANY, port);
}

bool DatagramSocket::bind(uint32_t address, uint16_t port)
{
    const sockaddr_in a = endpoint(address, port);
    return ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool DatagramSocket::connect(uint32_t address, uint16_t port)
{
    const sockaddr_in a = endpoint(address, port);
    return ::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

int DatagramSocket::setReceiveBufferSize(int bytes)
{
    // The kernel caps SO_RCVBUF at net.core.rmem_max; a privileged process
    // may go beyond it.
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    int granted = 0;
    socklen_t length = sizeof granted;
    ::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &granted, &length);
    // SO_RCVBUFFORCE is tried only when the reported size falls short. It needs privilege, and if
    // it fails the earlier grant stands, which the second read reports.
    if (granted < bytes) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
        ::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &granted, &length);
    }
    return granted;
}

bool DatagramSocket::reportKernelDrops()
{
    const int on = 1;
    // Once this succeeds, later receives carry the counter as control data, which readDropCount
    // picks up.
    return ::setsockopt(fd_, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) == 0;
}

int32_t DatagramSocket::receive(char* buffer, size_t capacity, Endpoint& sender)
{
    sockaddr_in from{};
    iovec data{buffer, capacity};
    alignas(cmsghdr) char control[kDropControlBytes];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // MSG_TRUNC makes the result the full datagram length even when only `capacity` bytes were
    // stored. An empty queue on this non-blocking socket gives -1 with EAGAIN.
    const ssize_t n = ::recvmsg(fd_, &message, MSG_TRUNC);
    if (n < 0)
        return -1;
    // kernelDrops_ keeps its last value when this message carries no count.
    readDropCount(message, kernelDrops_);
    sender.address = ntohl(from.sin_addr.s_addr);
    sender.port = ntohs(from.sin_port);
    return static_cast<int32_t>(n);
}

int32_t DatagramSocket::receive(DatagramBatch& batch, int32_t count)
{
    batch.count_ = 0;
    DatagramBatch::Headers& h = *batch.headers_;
    // The request is clamped to the batch's room so the headers never run past the vectors; a
    // count of zero or less prepares nothing and returns 0.
    const int32_t wanted = count < batch.room() ? count : batch.room();
    for (int32_t i = 0; i < wanted; ++i) {
        const auto k = static_cast<size_t>(i);
        // The pointers and lengths are rebuilt on every call because a receive overwrites
        // msg_namelen and msg_controllen, and msg_hdr is reset so flags from the previous receive
        // do not linger.
        h.data[k] = iovec{&batch.bytes_[k * batch.capacity_], batch.capacity_};
        msghdr& m = h.messages[k].msg_hdr;
        m = msghdr{};
        m.msg_name = &h.from[k];
        m.msg_namelen = sizeof h.from[k];
        m.msg_iov = &h.data[k];
        m.msg_iovlen = 1;
        m.msg_control = &h.control[k * kDropControlBytes];
        m.msg_controllen = kDropControlBytes;
        h.messages[k].msg_len = 0;
    }
    if (wanted <= 0)
        return 0;
    // MSG_TRUNC: each length is the datagram's full length, as receive gives.
    const int n = ::recvmmsg(fd_, h.messages.data(), static_cast<unsigned>(wanted), MSG_TRUNC,
                             nullptr);
    // A failure, including an empty queue, is reported as 0, and count_ stays 0 from the reset
    // above.
    if (n <= 0)
        return 0;
    for (int32_t i = 0; i < n; ++i) {
        const auto k = static_cast<size_t>(i);
        // Across the messages of one batch, the count from the last message that carries one is
        // kept.
        readDropCount(h.messages[k].msg_hdr, kernelDrops_);
        batch.lengths_[k] = static_cast<int32_t>(h.messages[k].msg_len);
        batch.senders_[k] = Endpoint{ntohl(h.from[k].sin_addr.s_addr), ntohs(h.from[k].sin_port)};
    }
    batch.count_ = n;
    return n;
}

bool DatagramSocket::send(const char* data, size_t size)
{
    // A partial send counts as failure.
    return ::send(fd_, data, size, 0) == static_cast<ssize_t>(size);
}

bool DatagramSocket::sendTo(uint32_t address, uint16_t port, const char* data, size_t size)
{
    const sockaddr_in a = endpoint(address, port);
    return ::sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&a), sizeof a) ==
           static_cast<ssize_t>(size);
}

uint16_t DatagramSocket::localPort() const
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    // Returns 0 when the socket has no name, as with a closed descriptor.
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return 0;
    return ntohs(a.sin_port);
}

void DatagramSocket::close()
{
    // Calling close again does nothing, since fd_ is left at -1.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

AddressText addressText(uint32_t address)
{
    AddressText t{};
    // The most significant byte prints first, so 0xC0A80001 gives 192.168.0.1. The longest form is
    // 15 characters plus the terminator, which always fits in 16 bytes.
    std::snprintf(t.text, sizeof t.text, "%u.%u.%u.%u", (address >> 24) & 0xFFu,
                  (address >> 16) & 0xFFu, (address >> 8) & 0xFFu, address & 0xFFu);
    return t;
}

} // namespace dorvu
