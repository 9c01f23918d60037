// The generator loops compiled for avx2 (flags set on this file alone).
#include <cstdint>

#include "sounds/SourceKernelTables.h"

namespace dorvu::sources_avx2 {
#include "sounds/SourceKernelLoops.h"
} // namespace dorvu::sources_avx2

namespace dorvu {

const SourceKernels sourceKernelsAvx2{sources_avx2::toneLoop, sources_avx2::noiseLoop};

} // namespace dorvu
