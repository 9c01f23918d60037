#pragma once

#include "sounds/SourceKernels.h"

namespace dorvu {

// One table per instruction set, each defined in its own translation unit.
extern const SourceKernels sourceKernelsSse2;
extern const SourceKernels sourceKernelsAvx2;
extern const SourceKernels sourceKernelsAvx512;

} // namespace dorvu
