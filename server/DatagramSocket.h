#pragma once

#include <cstddef>
#include <cstdint>

namespace dorvu {

// An IPv4 address and port, both in host byte order.
struct Endpoint {
    uint32_t address = 0;
    uint16_t port = 0;
};

// A non-blocking IPv4 UDP socket. Addresses are in host byte order, first
// octet in the most significant byte. Failures return false or -1 with errno
// set, for the caller to report.
class DatagramSocket {
public:
    DatagramSocket() = default;
    ~DatagramSocket();
    DatagramSocket(DatagramSocket&& other) noexcept;
    DatagramSocket& operator=(DatagramSocket&& other) noexcept;
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    bool open();
    // Binds to any local address; port 0 takes a free one.
    bool bind(uint16_t port);
    // Binds to one local address only.
    bool bind(uint32_t address, uint16_t port);
    bool connect(uint32_t address, uint16_t port);
    // Asks the kernel for a receive queue of at least `bytes`; returns the
    // size it granted.
    int setReceiveBufferSize(int bytes);

    // Asks the kernel to report, with every datagram received, how many it
    // has dropped for want of room in the receive queue.
    bool reportKernelDrops();
    // Receives one datagram if one waits. Returns its full length, which may
    // exceed `capacity` (the excess is lost), or -1 when none waits.
    int32_t receive(char* buffer, size_t capacity, Endpoint& sender);
    // Datagrams the kernel dropped before this socket could read them, as of
    // the latest receive; 0 unless reportKernelDrops succeeded.
    uint32_t kernelDrops() const { return kernelDrops_; }
    bool send(const char* data, size_t size);
    bool sendTo(uint32_t address, uint16_t port, const char* data, size_t size);

    uint16_t localPort() const;
    bool isOpen() const { return fd_ >= 0; }
    void close();

private:
    int fd_ = -1;
    uint32_t kernelDrops_ = 0;
};

// Dotted form of an IPv4 address, for console lines.
struct AddressText {
    char text[16];
};
AddressText addressText(uint32_t address);

} // namespace dorvu
