#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace dorvu {

// An IPv4 address and port, both in host byte order.
struct Endpoint {
    uint32_t address = 0;
    uint16_t port = 0;
};

// Datagrams taken from a socket in one receive call: room for a fixed count
// of them, each up to a fixed number of bytes, allocated once.
class DatagramBatch {
public:
    DatagramBatch(int32_t count, size_t capacity);
    ~DatagramBatch();
    DatagramBatch(const DatagramBatch&) = delete;
    DatagramBatch& operator=(const DatagramBatch&) = delete;

    int32_t room() const { return static_cast<int32_t>(lengths_.size()); }
    size_t capacity() const { return capacity_; }
    // The datagrams of the latest receive: their number, and for each its
    // bytes (at most `capacity` of them are kept), its full length, which
    // may exceed `capacity`, and its sender.
    int32_t count() const { return count_; }
    const char* data(int32_t i) const { return &bytes_[static_cast<size_t>(i) * capacity_]; }
    int32_t length(int32_t i) const { return lengths_[static_cast<size_t>(i)]; }
    const Endpoint& sender(int32_t i) const { return senders_[static_cast<size_t>(i)]; }

private:
    friend class DatagramSocket;
    struct Headers;  // the system's message headers, kept out of this header

    size_t capacity_;
    int32_t count_ = 0;
    std::vector<char> bytes_;
    std::vector<int32_t> lengths_;
    std::vector<Endpoint> senders_;
    std::unique_ptr<Headers> headers_;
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
    // Receives up to `count` waiting datagrams (at most the batch's room) in
    // one call. Returns how many, 0 when none waits.
    int32_t receive(DatagramBatch& batch, int32_t count);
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
