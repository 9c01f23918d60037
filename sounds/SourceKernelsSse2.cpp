// The generator loops compiled for sse2 (flags set on this file alone).
#include <cstdint>

#include "sounds/SourceKernelTables.h"

namespace dorvu::sources_sse2 {
#include "sounds/SourceKernelLoops.h"
} // namespace dorvu::sources_sse2

namespace dorvu {

const SourceKernels sourceKernelsSse2{sources_sse2::toneLoop, sources_sse2::noiseLoop};

} // namespace dorvu
