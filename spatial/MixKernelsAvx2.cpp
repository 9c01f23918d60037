// The mix loops compiled for avx2 (flags set on this file alone).
#include <cstdint>

#include "spatial/MixKernelTables.h"

namespace dorvu::mix_avx2 {
#include "spatial/MixKernelLoops.h"
} // namespace dorvu::mix_avx2

namespace dorvu {

const MixKernels mixKernelsAvx2{mix_avx2::addMonoLoop, mix_avx2::addStereoLoop,
                                  mix_avx2::addQuadLoop,
                                  mix_avx2::addChannelsLoop, mix_avx2::addPairLoop};

} // namespace dorvu
