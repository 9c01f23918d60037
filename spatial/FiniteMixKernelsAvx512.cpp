// The mix loops compiled for avx512 and for finite arithmetic (flags set on
// this file alone), for gains whose every product is a number.
#include <cstdint>

#include "spatial/MixKernelTables.h"

namespace dorvu::finite_mix_avx512 {
#include "spatial/MixKernelLoops.h"
} // namespace dorvu::finite_mix_avx512

namespace dorvu {

const FiniteMixKernels finiteMixKernelsAvx512{
    finite_mix_avx512::addMonoChannel<true>, finite_mix_avx512::addPannedChannels<2, true>,
    finite_mix_avx512::addPannedChannels<4, true>, finite_mix_avx512::addAnyChannels<true>};

} // namespace dorvu
