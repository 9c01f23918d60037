// The zero-phase low-pass that splits the bed's decoder into two bands.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "spatial/ZeroPhaseLowPass.h"

using namespace dorvu;

// A tone well inside the block comes out with its gain and no shift of
// phase: within 1 % up to 0.7 times the cutoff, half at the cutoff,
// below 1 % from 1.4 times the cutoff, at both rates.
TEST(ZeroPhaseLowPass, PassesTheLowBandInPhaseAndStopsTheHighBand)
{
    const struct {
        double ratio;  // frequency over the cutoff
        double gain, tolerance;
    } cases[] = {{0.0, 1.0, 1e-3}, {0.2, 1.0, 1e-2}, {0.4, 1.0, 1e-2}, {0.7, 1.0, 1e-2},
                 {1.0, 0.5, 1e-2}, {1.4, 0.0, 1e-2}, {2.0, 0.0, 1e-3}, {5.0, 0.0, 1e-3}};
    for (const int32_t rate : {22050, 44100}) {
        const ZeroPhaseLowPass lowPass(1000.0, 0.005, rate);
        const size_t taps = 4096;
        for (const auto& c : cases) {
            const double w = 2.0 * M_PI * c.ratio * 1000.0 / rate;
            std::vector<double> in(taps), out(taps);
            for (size_t n = 0; n < taps; ++n)
                in[n] = std::cos(w * static_cast<double>(n) + 0.3);
            lowPass.apply(in.data(), taps, out.data());
            // Away from the ends, where the tone starts and stops.
            for (size_t n = 1000; n < taps - 1000; n += 97)
                EXPECT_NEAR(out[n], c.gain * in[n], c.tolerance) << rate << " Hz, " << c.ratio;
        }
    }
}
