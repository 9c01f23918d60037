// The exact mix loops compiled for avx2 (flags set on this file alone).
#include <cstdint>

#include "spatial/MixKernelTables.h"

namespace dorvu::mix_avx2 {
#include "spatial/MixKernelLoops.h"
} // namespace dorvu::mix_avx2

namespace dorvu {

const MixKernels exactMixKernelsAvx2{
    mix_avx2::addMonoChannel<false>, mix_avx2::addPannedChannels<2, false>,
    mix_avx2::addPannedChannels<4, false>, mix_avx2::addAnyChannels<false>, mix_avx2::addPairLoop};

} // namespace dorvu
