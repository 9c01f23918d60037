// The exact mix loops compiled for sse2 (flags set on this file alone).
#include <cstdint>

#include "spatial/MixKernelTables.h"

namespace dorvu::mix_sse2 {
#include "spatial/MixKernelLoops.h"
} // namespace dorvu::mix_sse2

namespace dorvu {

const MixKernels exactMixKernelsSse2{
    mix_sse2::addMonoChannel<false>, mix_sse2::addPannedChannels<2, false>,
    mix_sse2::addPannedChannels<4, false>, mix_sse2::addAnyChannels<false>, mix_sse2::addPairLoop};

} // namespace dorvu
