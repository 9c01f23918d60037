/*
 * Recognizes the server's three addresses, with or without one leading slash, and rewrites a
 * packet whose OSC address is a bare word into slash form, padding the new address to four bytes
 * afresh and copying the rest of the packet unchanged after it.
 */
#include "server/AddressForm.h"

#include <cstring>

namespace dorvu {

ParsedAddress parseAddress(const char* address)
{
    ParsedAddress parsed;
    if (address[0] == '/') {
        parsed.slashForm = true;
        ++address;
    }
    if (std::strcmp(address, "server") == 0)
        parsed.target = Target::kServer;
    else if (std::strcmp(address, "listener") == 0)
        parsed.target = Target::kListener;
    else if (std::strcmp(address, "object") == 0)
        parsed.target = Target::kObject;
    return parsed;
}

size_t toSlashForm(const char* packet, size_t size, char* out, size_t capacity)
{
    const auto* terminator = static_cast<const char*>(std::memchr(packet, '\0', size));
    if (terminator == nullptr)
        return 0;
    const size_t length = static_cast<size_t>(terminator - packet);
    // OSC ends a string with at least one NUL and pads it to a multiple of four: "client" (length
    // 6) takes (6+4)&~3 = 8 bytes.
    const size_t paddedOld = (length + 4) & ~static_cast<size_t>(3);
    if (paddedOld > size)
        return 0;
    if (length > 0 && packet[0] == '/') {
        if (size > capacity)
            return 0;
        std::memcpy(out, packet, size);
        return size;
    }
    // The slash adds one character: "/client" gives (6+5)&~3 = 8, so here the arguments keep their
    // offset.
    const size_t paddedNew = (length + 5) & ~static_cast<size_t>(3);
    const size_t total = size - paddedOld + paddedNew;
    if (total > capacity)
        return 0;
    out[0] = '/';
    std::memcpy(out + 1, packet, length);
    std::memset(out + 1 + length, 0, paddedNew - 1 - length);
    std::memcpy(out + paddedNew, packet + paddedOld, size - paddedOld);
    return total;
}

} // namespace dorvu
