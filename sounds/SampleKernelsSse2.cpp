// The sample-file loops compiled for sse2 (flags set on this file alone).
#include <cstdint>

#include "sounds/SampleKernels.h"

namespace dorvu::samples_sse2 {
#include "sounds/SampleKernelLoops.h"
} // namespace dorvu::samples_sse2

namespace dorvu {

extern const SampleKernels sampleKernelsSse2;
const SampleKernels sampleKernelsSse2{samples_sse2::pickChannelLoop,
                                       samples_sse2::mixChannelsLoop, samples_sse2::linearLoop,
                                       samples_sse2::cubicLoop, samples_sse2::sincLoop};

} // namespace dorvu
