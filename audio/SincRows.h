#pragma once

#include <cstdint>

namespace dorvu {

// The sinc filter pads each of its rows to a multiple of this many taps, and
// its filter loop keeps this many partial sums apart: one number, so that
// the loop never reads a row short of a whole step.
constexpr int32_t kSincRowMultiple = 8;

} // namespace dorvu
