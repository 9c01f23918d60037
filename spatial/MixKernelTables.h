#pragma once

#include "spatial/MixKernels.h"

namespace dorvu {

// One table per instruction set, each defined in its own translation unit.
extern const MixKernels mixKernelsSse2;
extern const MixKernels mixKernelsAvx2;
extern const MixKernels mixKernelsAvx512;

} // namespace dorvu
