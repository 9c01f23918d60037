// The mix loops compiled for avx2 and for finite arithmetic (flags set on
// this file alone), for gains whose every product is a number.
#include <cstdint>

#include "spatial/MixKernelTables.h"

namespace dorvu::finite_mix_avx2 {
#include "spatial/MixKernelLoops.h"
} // namespace dorvu::finite_mix_avx2

namespace dorvu {

const FiniteMixKernels finiteMixKernelsAvx2{
    finite_mix_avx2::addMonoChannel<true>, finite_mix_avx2::addPannedChannels<2, true>,
    finite_mix_avx2::addPannedChannels<4, true>, finite_mix_avx2::addAnyChannels<true>};

} // namespace dorvu
