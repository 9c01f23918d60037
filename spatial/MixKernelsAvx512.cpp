// The mix loops compiled for avx512 (flags set on this file alone).
#include <cstdint>

#include "spatial/MixKernelTables.h"

namespace dorvu::mix_avx512 {
#include "spatial/MixKernelLoops.h"
} // namespace dorvu::mix_avx512

namespace dorvu {

const MixKernels mixKernelsAvx512{mix_avx512::addMonoLoop, mix_avx512::addStereoLoop,
                                  mix_avx512::addQuadLoop,
                                  mix_avx512::addChannelsLoop, mix_avx512::addPairLoop};

} // namespace dorvu
