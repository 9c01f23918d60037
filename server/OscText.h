#pragma once

#include <cstddef>

namespace dorvu {

// A datagram as one line of text: "object" 3 "position" 1 0 -4. Floats are
// written so that they read back exactly; bytes in strings that are not
// printable ASCII, quotes and backslashes appear as \xNN. A bundle or a
// datagram that is no valid message is described instead of shown. Writes at
// most `outSize` bytes, cutting the text if it is longer; never allocates.
void describeDatagram(const char* data, size_t size, char* out, size_t outSize);

} // namespace dorvu
