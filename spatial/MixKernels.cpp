// The mix kernels of each path: the instruction set's loops for finite
// arithmetic when every product of the block is a number, otherwise its
// exact loops, which also turn not-a-number into silence.
#include <cstdint>

#include "spatial/MixKernelTables.h"

namespace dorvu {

namespace {

// Whether every product of the block is a number: the gains are finite and
// small enough that g times a mono value (at most 2^17 in magnitude, as
// every source gives) stays finite in single precision.
bool productsAreNumbers(float gain, const float* speakerGains, int32_t channels)
{
    bool finite = gain - gain == 0.0f && gain < 1e33f && gain > -1e33f;
    for (int32_t c = 0; c < channels; ++c)
        finite = finite && speakerGains[c] - speakerGains[c] == 0.0f;
    return finite;
}

template <const MixKernels& Exact, const FiniteMixKernels& Finite>
struct Guarded {
    static void addMono(const float* mono, int32_t frames, float gain, int32_t* bus)
    {
        if (productsAreNumbers(gain, nullptr, 0))
            Finite.addMono(mono, frames, gain, bus);
        else
            Exact.addMono(mono, frames, gain, bus);
    }

    static void addStereo(const float* mono, int32_t frames, float gain,
                          const float* speakerGains, int32_t* bus)
    {
        if (productsAreNumbers(gain, speakerGains, 2))
            Finite.addStereo(mono, frames, gain, speakerGains, bus);
        else
            Exact.addStereo(mono, frames, gain, speakerGains, bus);
    }

    static void addQuad(const float* mono, int32_t frames, float gain, const float* speakerGains,
                        int32_t* bus)
    {
        if (productsAreNumbers(gain, speakerGains, 4))
            Finite.addQuad(mono, frames, gain, speakerGains, bus);
        else
            Exact.addQuad(mono, frames, gain, speakerGains, bus);
    }

    static void addChannels(const float* mono, int32_t frames, float gain,
                            const float* speakerGains, int32_t channels, int32_t* bus)
    {
        if (productsAreNumbers(gain, speakerGains, channels))
            Finite.addChannels(mono, frames, gain, speakerGains, channels, bus);
        else
            Exact.addChannels(mono, frames, gain, speakerGains, channels, bus);
    }

    // Rendered channels carry no gain to check: always the exact loop.
    static void addPair(const float* left, const float* right, int32_t frames, int32_t* bus)
    {
        Exact.addPair(left, right, frames, bus);
    }

    static constexpr MixKernels table{addMono, addStereo, addQuad, addChannels, addPair};
};

} // namespace

const MixKernels& mixKernelsFor(KernelPath path)
{
#if defined(DORVU_X86_KERNELS)
    if (path == KernelPath::avx512)
        return Guarded<exactMixKernelsAvx512, finiteMixKernelsAvx512>::table;
    if (path == KernelPath::avx2)
        return Guarded<exactMixKernelsAvx2, finiteMixKernelsAvx2>::table;
#else
    (void)path;
#endif
    return Guarded<exactMixKernelsSse2, finiteMixKernelsSse2>::table;
}

} // namespace dorvu
