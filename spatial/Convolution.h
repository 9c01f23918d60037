#pragma once

#include <cstddef>

namespace dorvu {

// Adds the convolution of `input` with the filter `h` (taps long) to `out`
// for `frames` outputs. `input` points at the first new sample of a history
// that holds taps - 1 older samples before it. Written tap by tap, so that
// the inner loop over the frames is a multiply-add that vectorises.
inline void addConvolution(const float* input, const float* h, size_t taps, float* out,
                           size_t frames)
{
    for (size_t k = 0; k < taps; ++k) {
        const float hk = h[k];
        if (hk == 0.0f)
            continue;
        const float* x = input - k;
        for (size_t n = 0; n < frames; ++n)
            out[n] += hk * x[n];
    }
}

} // namespace dorvu
