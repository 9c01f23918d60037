#pragma once

#include <vector>

#include "spatial/KernelPath.h"

namespace dorvu::test {

// The kernel paths this processor runs, narrowest first.
inline std::vector<KernelPath> supportedPaths()
{
    std::vector<KernelPath> paths;
    for (int p = 0; p < kKernelPathCount; ++p) {
        if (kernelPathSupported(static_cast<KernelPath>(p)))
            paths.push_back(static_cast<KernelPath>(p));
    }
    return paths;
}

} // namespace dorvu::test
