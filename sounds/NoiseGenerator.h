#pragma once

#include <cstdint>

namespace dorvu {

// The one pseudo-random generator of white noise, shared by all noises in
// the order in which they render. It starts from a fixed state, so every
// run draws the same sequence.
class NoiseGenerator {
public:
    // `count` values r - 32768 with r uniform in 0..65535.
    void fill(float* out, int32_t count);

private:
    uint32_t state_ = 0x9E3779B9u;
};

} // namespace dorvu
