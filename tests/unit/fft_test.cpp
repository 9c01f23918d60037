// The transform the bed's decoder is designed with, against the definition.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "spatial/Fft.h"

using namespace dorvu;

TEST(Fft, EqualsTheDefinitionAndTheInverseGivesTheSignalBack)
{
    for (const size_t n : {1u, 2u, 8u, 64u}) {
        std::vector<std::complex<double>> x(n);
        for (size_t i = 0; i < n; ++i) {
            const auto t = static_cast<double>(i);
            x[i] = {std::sin(0.7 * t * t + 1.0), std::cos(1.3 * t)};
        }
        std::vector<std::complex<double>> spectrum = x;
        fft(spectrum);
        for (size_t k = 0; k < n; ++k) {
            std::complex<double> want(0.0, 0.0);
            for (size_t i = 0; i < n; ++i) {
                // The product k*i is formed exactly in integers before dividing, so the phase is a
                // whole number of turns plus a fraction: for n = 8, k = 3, i = 5 it is 15/8 =
                // 1.875 turns.
                const double turns = static_cast<double>(k * i) / static_cast<double>(n);
                want += x[i] * std::polar(1.0, -2.0 * M_PI * turns);
            }
            EXPECT_NEAR(std::abs(spectrum[k] - want), 0.0, 1e-9) << n << ", bin " << k;
        }
        // With true the transform runs inverse, and the result must match x itself, so the inverse
        // includes the 1/n scaling.
        fft(spectrum, true);
        for (size_t i = 0; i < n; ++i)
            EXPECT_NEAR(std::abs(spectrum[i] - x[i]), 0.0, 1e-12) << n << ", sample " << i;
    }
}
