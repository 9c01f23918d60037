#include "spatial/MixKernelTables.h"

namespace dorvu {

const MixKernels& mixKernelsFor(KernelPath path)
{
#if defined(DORVU_X86_KERNELS)
    if (path == KernelPath::avx512)
        return mixKernelsAvx512;
    if (path == KernelPath::avx2)
        return mixKernelsAvx2;
#else
    (void)path;
#endif
    return mixKernelsSse2;
}

} // namespace dorvu
