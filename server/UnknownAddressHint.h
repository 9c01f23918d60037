#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dorvu {

// Remembers which senders were told, once, that their address is not one the
// server understands. The memory is fixed: once it is full nobody else is
// told, so a flood from many addresses cannot flood the console either.
class UnknownAddressHint {
public:
    static constexpr size_t kSenders = 256;

    // True the first time for each sender address, while there is room.
    bool firstFrom(uint32_t senderAddress);

private:
    std::array<uint32_t, kSenders> told_{};
    size_t count_ = 0;
};

// Prints the hint line for a message to `address` from `senderAddress`,
// showing the address with control bytes escaped and cut to a readable
// length.
void printUnknownAddressHint(const char* address, uint32_t senderAddress);

} // namespace dorvu
