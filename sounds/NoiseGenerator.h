#pragma once

#include <cstdint>

#include "sounds/SourceKernels.h"

namespace dorvu {

// The one pseudo-random generator of white noise, shared by all noises in
// the order in which they render: kNoiseLanes xorshift generators, drawn in
// turn, so that the wide kernels produce a whole vector of values at once.
// It starts from a fixed state, so every run draws the same sequence, on
// every instruction set.
class NoiseGenerator {
public:
    NoiseGenerator();

    // `count` values r - 32768 with r uniform in 0..65535.
    void fill(float* out, int32_t count);

private:
    alignas(64) uint32_t lanes_[kNoiseLanes];
};

} // namespace dorvu
