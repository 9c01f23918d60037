// The mix loops compiled for sse2 and for finite arithmetic (flags set on
// this file alone), for gains whose every product is a number.
#include <cstdint>

#include "spatial/MixKernelTables.h"

namespace dorvu::finite_mix_sse2 {
#include "spatial/MixKernelLoops.h"
} // namespace dorvu::finite_mix_sse2

namespace dorvu {

const FiniteMixKernels finiteMixKernelsSse2{
    finite_mix_sse2::addMonoChannel<true>, finite_mix_sse2::addPannedChannels<2, true>,
    finite_mix_sse2::addPannedChannels<4, true>, finite_mix_sse2::addAnyChannels<true>};

} // namespace dorvu
