#pragma once

#include <cstddef>

namespace dorvu {

// The OSC library walks a message's arguments by its type tags and trusts
// some declared sizes (a blob may claim more bytes than the datagram holds).
// The server reads only int32, float and string arguments, so a datagram is
// checked before the library parses it: size a multiple of 4, address and
// type tags terminated inside it and padded with zeros, and no type tag other
// than i, f and s.
// Returns true when the library may parse it; otherwise writes what is wrong
// into `problem`.
bool checkDatagram(const char* data, size_t size, char* problem, size_t problemSize);

} // namespace dorvu
