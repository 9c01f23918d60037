#pragma once

#include <cstddef>

namespace dorvu {

// The three addresses the server answers to.
enum class Target { kNone, kServer, kListener, kObject };

struct ParsedAddress {
    Target target = Target::kNone;
    bool slashForm = false;  // written "/server" rather than "server"
};

// Reads an incoming address: "server", "listener" and "object", each also
// with one leading slash. Letter case counts; anything else is kNone.
ParsedAddress parseAddress(const char* address);

// Copies a one-message OSC packet whose address is a bare word into `out`
// with a slash before the address ("client" becomes "/client"), padding
// the address afresh. Returns the new size, or 0 when `out` is too small
// or the packet does not begin with a terminated bare-word address. A
// packet whose address already begins with a slash is copied as it is.
size_t toSlashForm(const char* packet, size_t size, char* out, size_t capacity);

} // namespace dorvu
