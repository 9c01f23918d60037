// The generator loops compiled for avx512 (flags set on this file alone).
#include <cstdint>

#include "sounds/SourceKernelTables.h"

namespace dorvu::sources_avx512 {
#include "sounds/SourceKernelLoops.h"
} // namespace dorvu::sources_avx512

namespace dorvu {

const SourceKernels sourceKernelsAvx512{sources_avx512::toneLoop, sources_avx512::noiseLoop};

} // namespace dorvu
