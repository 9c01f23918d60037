#pragma once

namespace dorvu {

// The instruction sets for which the hot loops are compiled. The binary is
// built for baseline x86-64 (SSE2); the wider paths are picked at start-up
// when the processor has them.
enum class KernelPath { sse2 = 0, avx2 = 1, avx512 = 2 };

constexpr int kKernelPathCount = 3;

// "sse2", "avx2" or "avx512".
const char* kernelPathName(KernelPath path);

// Whether this processor (and its operating system) can run the path.
bool kernelPathSupported(KernelPath path);

// The widest path this processor runs.
KernelPath widestSupportedPath();

// The path every kernel uses, chosen once: the environment variable
// DORVU_KERNELS ("sse2", "avx2" or "avx512") forces one; otherwise the
// widest supported. A forced path the processor cannot run, or an unknown
// name, is reported with a WARNING line and the widest path is used.
KernelPath activeKernelPath();

} // namespace dorvu
