/*
 * Builds a Hann-windowed sinc low-pass kernel of 2 * half + 1 taps, centred on tap half so it adds
 * no delay. It then filters a finite block by direct convolution.
 */
#include "spatial/ZeroPhaseLowPass.h"

#include <cmath>

namespace dorvu {

ZeroPhaseLowPass::ZeroPhaseLowPass(double cutoffHz, double spanSeconds, int32_t sampleRate)
    : half_(static_cast<int32_t>(std::lround(spanSeconds * sampleRate / 2.0))),
      kernel_(static_cast<size_t>(2 * half_ + 1))
{
    constexpr double kPi = 3.141592653589793;
    const double fc = cutoffHz / sampleRate;
    double sum = 0.0;
    for (int32_t m = -half_; m <= half_; ++m) {
        const double sinc = m == 0 ? 2.0 * fc : std::sin(2.0 * kPi * fc * m) / (kPi * m);
        const double window = 0.5 + 0.5 * std::cos(kPi * m / (half_ + 1));
        kernel_[static_cast<size_t>(m + half_)] = sinc * window;
        sum += sinc * window;
    }
    // Dividing by the sum gives unit gain at 0 Hz, so a constant input passes unchanged away from
    // the block's ends.
    for (double& k : kernel_)
        k /= sum;
}

void ZeroPhaseLowPass::apply(const double* in, size_t taps, double* out) const
{
    const auto n = static_cast<long>(taps);
    for (long k = 0; k < n; ++k) {
        double acc = 0.0;
        for (long m = -half_; m <= half_; ++m) {
            const long i = k - m;
            // Samples outside the block count as zero, and the weights that remain near either end
            // are not rescaled.
            if (i >= 0 && i < n)
                acc += kernel_[static_cast<size_t>(m + half_)] * in[i];
        }
        out[k] = acc;
    }
}

} // namespace dorvu
