#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "server/DatagramSocket.h"
#include "server/NtpTime.h"

namespace dorvu {

// Bundles whose time has not come, each with its sender, in a queue made at
// start: the bytes are copied into storage of a fixed size, so holding and
// releasing allocate nothing. They come out in order of time tag, bundles
// with the same time tag in the order they were held.
class HeldBundles {
public:
    static constexpr size_t kDefaultCount = 1024;
    static constexpr size_t kDefaultBytes = 256 * 1024;

    HeldBundles(size_t maxCount, size_t maxBytes);
    // Room for `count` bundles and 256 bytes for each, but at least for one
    // bundle of `largest` bytes.
    static HeldBundles forCount(int32_t count, size_t largest);

    // Copies the bundle in; false (nothing held) when the queue has no room
    // for it, by count or by bytes.
    bool hold(NtpTime due, const char* data, size_t size, const Endpoint& sender);
    // When the earliest bundle is due at or before `now`: copies it into
    // `out` (which must hold `capacity` >= its size), removes it from the
    // queue and returns true.
    bool takeDue(NtpTime now, char* out, size_t capacity, size_t& size, Endpoint& sender);

    size_t count() const { return entries_.size(); }
    size_t bytes() const { return liveBytes_; }
    size_t maxCount() const { return maxCount_; }
    size_t maxBytes() const { return maxBytes_; }

private:
    struct Entry {
        NtpTime due = 0;
        uint64_t arrival = 0;
        size_t offset = 0;
        size_t size = 0;
        Endpoint sender;
    };
    // Moves the held bytes together into the spare storage, which then
    // becomes the storage: the room the released bundles left is at the end.
    void compact();

    size_t maxCount_;
    size_t maxBytes_;
    // Latest first, so that the next bundle due is at the back.
    std::vector<Entry> entries_;
    std::vector<char> storage_;
    std::vector<char> spare_;
    size_t usedBytes_ = 0;  // the end of the bytes written into storage_
    size_t liveBytes_ = 0;  // the bytes of the bundles still held
    uint64_t arrivals_ = 0;
};

} // namespace dorvu
