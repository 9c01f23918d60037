// The mix loops compiled for sse2 (flags set on this file alone).
#include <cstdint>

#include "spatial/MixKernelTables.h"

namespace dorvu::mix_sse2 {
#include "spatial/MixKernelLoops.h"
} // namespace dorvu::mix_sse2

namespace dorvu {

const MixKernels mixKernelsSse2{mix_sse2::addMonoLoop, mix_sse2::addStereoLoop,
                                  mix_sse2::addQuadLoop,
                                  mix_sse2::addChannelsLoop, mix_sse2::addPairLoop};

} // namespace dorvu
