/*
 * Picks which instruction-set build the kernels run: it names each path, checks whether this
 * processor can run it, finds the widest one it can, and fixes the active path on first use. The
 * DORVU_KERNELS environment variable can override the choice.
 */
#include "spatial/KernelPath.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dorvu {

namespace {

// The name must match a path name exactly and with the same case, so "AVX2" counts as unknown. The
// loop tries every enum value from 0 to kKernelPathCount - 1.
KernelPath chooseKernelPath()
{
    const KernelPath widest = widestSupportedPath();
    const char* forced = std::getenv("DORVU_KERNELS");
    if (forced == nullptr || *forced == '\0')
        return widest;
    for (int i = 0; i < kKernelPathCount; ++i) {
        const auto path = static_cast<KernelPath>(i);
        if (std::strcmp(forced, kernelPathName(path)) != 0)
            continue;
        if (kernelPathSupported(path))
            return path;
        std::printf("WARNING: DORVU_KERNELS asks for %s, which this processor cannot run; "
                    "using %s\n",
                    forced, kernelPathName(widest));
        return widest;
    }
    std::printf("WARNING: DORVU_KERNELS \"%s\" is not one of sse2, avx2, avx512; using %s\n",
                forced, kernelPathName(widest));
    return widest;
}

} // namespace

const char* kernelPathName(KernelPath path)
{
    // Any value other than avx512 or avx2 falls through to the name "sse2".
    switch (path) {
    case KernelPath::avx512:
        return "avx512";
    case KernelPath::avx2:
        return "avx2";
    case KernelPath::sse2:
        break;
    }
    return "sse2";
}

bool kernelPathSupported(KernelPath path)
{
#if defined(DORVU_X86_KERNELS)
    switch (path) {
    case KernelPath::avx512:
        // The avx512 path needs all four avx512 subsets and also fma.
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("fma");
    case KernelPath::avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case KernelPath::sse2:
        return true;
    }
    return false;
#else
    // Without the x86 kernels every path runs the portable loops.
    return path == KernelPath::sse2;
#endif
}

KernelPath widestSupportedPath()
{
    if (kernelPathSupported(KernelPath::avx512))
        return KernelPath::avx512;
    if (kernelPathSupported(KernelPath::avx2))
        return KernelPath::avx2;
    return KernelPath::sse2;
}

KernelPath activeKernelPath()
{
    // A function-local static, so the choice is made on the first call only. Any warning is
    // printed once, and every later call gets the same path.
    static const KernelPath path = chooseKernelPath();
    return path;
}

} // namespace dorvu
