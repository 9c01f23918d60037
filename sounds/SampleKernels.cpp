/*
 * Picks the table of sample-file loops for a kernel path and sends one resampling call through it.
 * sampleKernelsFor falls back to the SSE2 table whenever x86 kernels are not built or the path
 * names neither AVX-512 nor AVX2.
 */
#include "sounds/SampleKernels.h"

#include "audio/Resampler.h"

namespace dorvu {

// The loops read positions with 32 bits of fraction.
static_assert(kFractionBits == 32);

// One table per instruction set, each defined in its own translation unit.
extern const SampleKernels sampleKernelsSse2;
extern const SampleKernels sampleKernelsAvx2;
extern const SampleKernels sampleKernelsAvx512;

const SampleKernels& sampleKernelsFor(KernelPath path)
{
#if defined(DORVU_X86_KERNELS)
    if (path == KernelPath::avx512)
        return sampleKernelsAvx512;
    if (path == KernelPath::avx2)
        return sampleKernelsAvx2;
#else
    (void)path;
#endif
    return sampleKernelsSse2;
}

void resample(const SampleKernels& kernels, ResamplerKind kind, const SincFilter* filter,
              const float* input, uint64_t position, uint64_t step, float* out, int32_t count)
{
    // A kind other than linear, cubic or sinc writes nothing to out; only the sinc branch reads
    // filter, so linear and cubic calls may pass null.
    if (kind == ResamplerKind::linear)
        kernels.linear(input, position, step, out, count);
    else if (kind == ResamplerKind::cubic)
        kernels.cubic(input, position, step, out, count);
    else if (kind == ResamplerKind::sinc)
        kernels.sinc(filter->row(0), SincFilter::kPhases, filter->width(), filter->halfTaps(),
                     input, position, step, out, count);
}

} // namespace dorvu
