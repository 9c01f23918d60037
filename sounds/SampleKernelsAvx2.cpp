// The sample-file loops compiled for avx2 (flags set on this file alone).
#include <cstdint>

#include "sounds/SampleKernels.h"

namespace dorvu::samples_avx2 {
#include "sounds/SampleKernelLoops.h"
} // namespace dorvu::samples_avx2

namespace dorvu {

extern const SampleKernels sampleKernelsAvx2;
const SampleKernels sampleKernelsAvx2{samples_avx2::pickChannelLoop,
                                       samples_avx2::mixChannelsLoop, samples_avx2::linearLoop,
                                       samples_avx2::cubicLoop, samples_avx2::sincLoop};

} // namespace dorvu
