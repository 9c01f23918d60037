// The sample-file loops compiled for avx512 (flags set on this file alone).
#include <cstdint>

#include "sounds/SampleKernels.h"

namespace dorvu::samples_avx512 {
#include "sounds/SampleKernelLoops.h"
} // namespace dorvu::samples_avx512

namespace dorvu {

extern const SampleKernels sampleKernelsAvx512;
const SampleKernels sampleKernelsAvx512{samples_avx512::pickChannelLoop,
                                       samples_avx512::mixChannelsLoop, samples_avx512::linearLoop,
                                       samples_avx512::cubicLoop, samples_avx512::sincLoop};

} // namespace dorvu
