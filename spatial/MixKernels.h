#pragma once

#include <cstdint>

#include "spatial/KernelPath.h"

namespace dorvu {

// The loops that add one sound's block into the pass's 32-bit mix bus.
// Every path gives the same samples: the gained value of each channel is
// truncated toward zero and saturated to 16 bits before it joins the sum; a
// value that is not a number adds nothing.
struct MixKernels {
    // bus[i] += sample(g mono[i]), the product exact.
    void (*addMono)(const float* mono, int32_t frames, float gain, int32_t* bus);
    // a = g mono[i] rounded to single precision, then
    // bus[i * C + c] += sample(p[c] a), for C = 2 and C = 4 channels.
    void (*addStereo)(const float* mono, int32_t frames, float gain, const float* speakerGains,
                      int32_t* bus);
    void (*addQuad)(const float* mono, int32_t frames, float gain, const float* speakerGains,
                    int32_t* bus);
    // The same for any number of channels (one per speaker of an array).
    void (*addChannels)(const float* mono, int32_t frames, float gain, const float* speakerGains,
                        int32_t channels, int32_t* bus);
    // bus[2 i] += sample(left[i]), bus[2 i + 1] += sample(right[i]): two
    // channels rendered elsewhere (binaural).
    void (*addPair)(const float* left, const float* right, int32_t frames, int32_t* bus);
};

// The kernels compiled for one instruction set (the portable loops where a
// set is not built in).
const MixKernels& mixKernelsFor(KernelPath path);

// The kernels of the path chosen at start-up.
inline const MixKernels& mixKernels()
{
    static const MixKernels& chosen = mixKernelsFor(activeKernelPath());
    return chosen;
}

} // namespace dorvu
