// The exact mix loops compiled for avx512 (flags set on this file alone).
#include <cstdint>

#include "spatial/MixKernelTables.h"

namespace dorvu::mix_avx512 {
#include "spatial/MixKernelLoops.h"
} // namespace dorvu::mix_avx512

namespace dorvu {

const MixKernels exactMixKernelsAvx512{
    mix_avx512::addMonoChannel<false>, mix_avx512::addPannedChannels<2, false>,
    mix_avx512::addPannedChannels<4, false>, mix_avx512::addAnyChannels<false>,
    mix_avx512::addPairLoop};

} // namespace dorvu
