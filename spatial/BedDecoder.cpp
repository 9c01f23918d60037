#include "spatial/BedDecoder.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "spatial/Fft.h"
#include "spatial/SphericalHarmonics.h"

namespace dorvu {

namespace {

using Complex = std::complex<double>;
constexpr double kPi = 3.141592653589793;
constexpr size_t kChannels = kAmbisonicChannels;

// Where the decoder turns from the projection to magnitudes: below where
// third order stops resolving a head of 8.75 cm radius (N c / 2 pi r, about
// 1.9 kHz), low enough that the projection's loss of level has not begun.
constexpr double kMagnitudeFromHz = 1200.0;

size_t powerOfTwoAtLeast(size_t n)
{
    size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// An ear's mean time of arrival in samples: the peaks of its responses
// averaged over the sphere. Above the crossover the decoder keeps this delay,
// so that its upper band arrives with the lower one.
double meanArrival(const SphereSamples& samples, size_t ear)
{
    double arrival = 0.0;
    for (size_t p = 0; p < samples.directions.size(); ++p) {
        const float* h = &samples.responses[(p * 2 + ear) * samples.taps];
        size_t peak = 0;
        for (size_t k = 1; k < samples.taps; ++k) {
            if (std::fabs(h[k]) > std::fabs(h[peak]))
                peak = k;
        }
        arrival += samples.shares[p] * static_cast<double>(peak);
    }
    return arrival;
}

// The first `taps` samples of the real filter whose spectrum's lower half
// (bins 0 to size / 2) is `half`.
void toFilter(const Complex* half, size_t size, size_t taps, float* filter)
{
    std::vector<Complex> spectrum(size);
    const size_t bins = size / 2 + 1;
    std::copy(half, half + bins, spectrum.begin());
    spectrum[0] = spectrum[0].real();
    spectrum[bins - 1] = spectrum[bins - 1].real();
    for (size_t k = bins; k < size; ++k)
        spectrum[k] = std::conj(spectrum[size - k]);
    fft(spectrum, true);
    for (size_t t = 0; t < taps; ++t)
        filter[t] = static_cast<float>(spectrum[t].real());
}

} // namespace

std::vector<float> designBedDecoder(const SphereSamples& samples, int32_t sampleRate)
{
    const size_t taps = samples.taps;
    const size_t points = samples.directions.size();
    const size_t size = powerOfTwoAtLeast(2 * taps);
    const size_t bins = size / 2 + 1;
    const auto crossoverBin = kMagnitudeFromHz * static_cast<double>(size) / sampleRate;
    const size_t first = std::min(bins, static_cast<size_t>(std::ceil(crossoverBin)));

    // decoder[(channel * 2 + ear) * bins + bin]
    std::vector<Complex> decoder(kChannels * 2 * bins);
    // Each point's harmonics times its share; the magnitudes above the crossover.
    std::vector<double> weighted(points * kChannels);
    std::vector<double> harmonics(points * kChannels);
    std::vector<float> magnitude(points * 2 * (bins - first));
    std::vector<Complex> spectrum(size);
    const double arrival[2] = {meanArrival(samples, 0), meanArrival(samples, 1)};
    for (size_t p = 0; p < points; ++p) {
        const AmbisonicGains y = sphericalHarmonics(samples.directions[p]);
        for (size_t c = 0; c < kChannels; ++c) {
            harmonics[p * kChannels + c] = y[c];
            weighted[p * kChannels + c] = samples.shares[p] * y[c];
        }
        for (size_t ear = 0; ear < 2; ++ear) {
            const float* h = &samples.responses[(p * 2 + ear) * taps];
            for (size_t k = 0; k < size; ++k)
                spectrum[k] = k < taps ? Complex(h[k], 0.0) : Complex(0.0, 0.0);
            fft(spectrum);
            for (size_t c = 0; c < kChannels; ++c) {
                Complex* d = &decoder[(c * 2 + ear) * bins];
                const double w = weighted[p * kChannels + c];
                for (size_t k = 0; k < first; ++k)
                    d[k] += w * spectrum[k];
            }
            float* m = &magnitude[(p * 2 + ear) * (bins - first)];
            for (size_t k = first; k < bins; ++k)
                m[k - first] = static_cast<float>(std::abs(spectrum[k]));
        }
    }

    // Above the crossover, bin by bin: each point's target is the set's
    // magnitude with the phase that the decoder one bin below gives there,
    // advanced by the ear's mean arrival; the decoder is its projection.
    for (size_t k = std::max<size_t>(first, 1); k < bins; ++k) {
        for (size_t ear = 0; ear < 2; ++ear) {
            const double turn = -2.0 * kPi * arrival[ear] / static_cast<double>(size);
            const Complex advance(std::cos(turn), std::sin(turn));
            Complex below[kChannels];
            for (size_t c = 0; c < kChannels; ++c)
                below[c] = decoder[(c * 2 + ear) * bins + k - 1];
            Complex sum[kChannels] = {};
            for (size_t p = 0; p < points; ++p) {
                Complex rendered(0.0, 0.0);
                for (size_t c = 0; c < kChannels; ++c)
                    rendered += harmonics[p * kChannels + c] * below[c];
                const double r = std::abs(rendered);
                const Complex phase = (r > 0.0 ? rendered / r : Complex(1.0, 0.0)) * advance;
                const float* m = &magnitude[(p * 2 + ear) * (bins - first)];
                const Complex target = static_cast<double>(m[k - first]) * phase;
                for (size_t c = 0; c < kChannels; ++c)
                    sum[c] += weighted[p * kChannels + c] * target;
            }
            for (size_t c = 0; c < kChannels; ++c)
                decoder[(c * 2 + ear) * bins + k] = sum[c];
        }
    }

    std::vector<float> filters(kChannels * 2 * taps);
    for (size_t f = 0; f < kChannels * 2; ++f)
        toFilter(&decoder[f * bins], size, taps, &filters[f * taps]);
    return filters;
}

} // namespace dorvu
