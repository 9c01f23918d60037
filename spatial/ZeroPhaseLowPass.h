#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dorvu {

// A linear low-pass filter without delay: a Hann-windowed sinc centred on
// its middle tap, so that the part it passes keeps its phase. Used where a
// response is split into bands that must add back up in time with the
// original, such as the two bands of the ambisonic bed's decoder.
class ZeroPhaseLowPass {
public:
    // Half the gain at `cutoffHz`; the transition spans about 1.5 / `spanSeconds`
    // Hz around it. The taps sum to 1 (unit gain at 0 Hz).
    ZeroPhaseLowPass(double cutoffHz, double spanSeconds, int32_t sampleRate);

    // `out` = the first `taps` samples of `in` filtered, for a signal that is
    // zero before its first sample and after its last.
    void apply(const double* in, size_t taps, double* out) const;

    // Taps on each side of the middle one.
    int32_t halfLength() const { return half_; }

private:
    int32_t half_;
    std::vector<double> kernel_;  // 2 * half_ + 1 taps, kernel_[half_] at lag 0
};

} // namespace dorvu
