/*
 * Returns the generator-loop table for a kernel path: AVX-512 or AVX2 where x86 kernels are built,
 * otherwise SSE2.
 */
#include "sounds/SourceKernelTables.h"

namespace dorvu {

const SourceKernels& sourceKernelsFor(KernelPath path)
{
#if defined(DORVU_X86_KERNELS)
    if (path == KernelPath::avx512)
        return sourceKernelsAvx512;
    if (path == KernelPath::avx2)
        return sourceKernelsAvx2;
#else
    (void)path;
#endif
    return sourceKernelsSse2;
}

} // namespace dorvu
