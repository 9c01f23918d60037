/*
 * A radix-2 transform in place: a bit-reversal permutation, butterfly passes of doubling length
 * whose twiddles come from repeated multiplication by one unit step, and a 1/n scale for the
 * inverse.
 */
#include "spatial/Fft.h"

#include <cmath>
#include <utility>

namespace dorvu {

void fft(std::vector<std::complex<double>>& x, bool inverse)
{
    const size_t n = x.size();
    // j steps through i's bit-reversed counterpart by adding one from the top bit down; swapping
    // only when i < j swaps each pair once, and sizes 0 and 1 pass unchanged.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    constexpr double kPi = 3.141592653589793;
    for (size_t length = 2; length <= n; length <<= 1) {
        // The sign of the angle selects the forward or inverse transform.
        const double angle = (inverse ? 2.0 : -2.0) * kPi / static_cast<double>(length);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t start = 0; start < n; start += length) {
            std::complex<double> w(1.0, 0.0);
            for (size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> a = x[start + k];
                const std::complex<double> b = x[start + k + length / 2] * w;
                x[start + k] = a + b;
                x[start + k + length / 2] = a - b;
                w *= step;
            }
        }
    }
    if (inverse) {
        for (auto& v : x)
            v /= static_cast<double>(n);
    }
}

} // namespace dorvu
