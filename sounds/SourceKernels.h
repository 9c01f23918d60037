#pragma once

#include <cstdint>

#include "spatial/KernelPath.h"

namespace dorvu {

// The generator loops of the sources, compiled once per instruction set.
struct SourceKernels {
    // out[i] = 32768 sin(2 pi c_i) for c_i = (phase + i step) / 2^64: the
    // phase is 64-bit fixed point, one cycle being 2^64, so it wraps to one
    // period by itself. Within 3e-7 of full scale of the exact sine.
    void (*tone)(uint64_t phase, uint64_t step, int32_t count, float* out);
    // `count` (a multiple of kNoiseLanes) values r - 32768, r uniform in
    // 0..65535, from kNoiseLanes xorshift generators taken in turn.
    void (*noise)(uint32_t* lanes, int32_t count, float* out);
};

constexpr int32_t kNoiseLanes = 16;

const SourceKernels& sourceKernelsFor(KernelPath path);

inline const SourceKernels& sourceKernels()
{
    static const SourceKernels& chosen = sourceKernelsFor(activeKernelPath());
    return chosen;
}

} // namespace dorvu
