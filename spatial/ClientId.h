#pragma once

#include <cstdint>

namespace dorvu {

// The client on whose behalf the server replies. A client that writes bare
// words ("server") is known by its IPv4 address alone, as it always was; one
// that writes the slash form ("/server") is known by address and source port,
// so two such clients on one host are two clients.
struct ClientId {
    // A bare address names a bare-word client.
    ClientId(uint32_t address_ = 0, uint16_t port_ = 0, bool slashForm_ = false)
        : address(address_), port(port_), slashForm(slashForm_)
    {
    }

    uint32_t address;  // IPv4, first octet in the most significant byte
    uint16_t port;     // source port; 0 for a bare-word client
    bool slashForm;

    bool operator==(const ClientId& other) const
    {
        return address == other.address && port == other.port && slashForm == other.slashForm;
    }
};

} // namespace dorvu
