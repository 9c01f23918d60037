#pragma once

#include <complex>
#include <vector>

namespace dorvu {

// The discrete Fourier transform in place, for a power-of-two size:
// X[k] = sum x[n] e^(-2 pi i k n / N); the inverse divides by N. Used when a
// set is opened, never in a pass.
void fft(std::vector<std::complex<double>>& x, bool inverse = false);

} // namespace dorvu
