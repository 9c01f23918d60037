#pragma once

#include <cstddef>

#include "server/NtpTime.h"

namespace dorvu {

// Bundles nest at most this deep (a bundle inside a bundle is depth 2).
constexpr int kDeepestBundle = 8;

// True when the datagram is meant as a bundle: it begins with "#".
inline bool looksLikeBundle(const char* data, size_t size)
{
    return size > 0 && data[0] == '#';
}

// Checks a bundle before the OSC library walks it: "#bundle", a whole time
// tag, elements whose sizes are positive multiples of 4 and end inside the
// bundle that holds them, every message as checkDatagram wants it, and
// nesting no deeper than kDeepestBundle. The library trusts the element
// sizes (a negative one makes it walk in place forever), so nothing of a
// bundle is applied unless all of it passes.
// Returns true when the bundle may be walked; otherwise writes what is
// wrong into `problem` ("element 2.1: its address is not terminated").
bool checkBundle(const char* data, size_t size, char* problem, size_t problemSize);

// The time tag of a bundle that passed checkBundle.
NtpTime bundleTimeTag(const char* bundle);

} // namespace dorvu
