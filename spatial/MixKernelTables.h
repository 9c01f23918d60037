#pragma once

#include "spatial/MixKernels.h"

namespace dorvu {

// The loops for gains whose every product is a number, compiled for finite
// arithmetic; they must only see such gains (MixKernels.cpp checks that once
// per block).
struct FiniteMixKernels {
    decltype(MixKernels::addMono) addMono;
    decltype(MixKernels::addStereo) addStereo;
    decltype(MixKernels::addQuad) addQuad;
    decltype(MixKernels::addChannels) addChannels;
};

// Two tables per instruction set, each defined in its own translation unit:
// the exact loops, and the finite ones.
extern const MixKernels exactMixKernelsSse2;
extern const MixKernels exactMixKernelsAvx2;
extern const MixKernels exactMixKernelsAvx512;
extern const FiniteMixKernels finiteMixKernelsSse2;
extern const FiniteMixKernels finiteMixKernelsAvx2;
extern const FiniteMixKernels finiteMixKernelsAvx512;

} // namespace dorvu
