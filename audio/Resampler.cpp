#include "audio/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/SincRows.h"

namespace dorvu {

namespace {

// Attenuation the windowed sinc is designed for, in dB, and the Kaiser
// window's shape parameter for it (Kaiser's formula for more than 50 dB).
constexpr double kStopbandDb = 80.0;
constexpr double kKaiserBeta = 0.1102 * (kStopbandDb - 8.7);

// The modified Bessel function of the first kind, order 0, by its series.
double besselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    const double quarterSquare = x * x / 4.0;
    for (int k = 1; k < 64 && term > sum * 1e-17; ++k) {
        term *= quarterSquare / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

double sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    const double px = M_PI * x;
    return std::sin(px) / px;
}

} // namespace

bool parseResamplerKind(const char* word, ResamplerKind& kind)
{
    static constexpr ResamplerKind kinds[] = {ResamplerKind::none, ResamplerKind::linear,
                                              ResamplerKind::cubic, ResamplerKind::sinc};
    for (const ResamplerKind k : kinds) {
        if (std::strcmp(word, resamplerName(k)) == 0) {
            kind = k;
            return true;
        }
    }
    return false;
}

const char* resamplerName(ResamplerKind kind)
{
    switch (kind) {
    case ResamplerKind::linear:
        return "linear";
    case ResamplerKind::cubic:
        return "cubic";
    case ResamplerKind::sinc:
        return "sinc";
    case ResamplerKind::none:
        break;
    }
    return "none";
}

SincFilter::SincFilter(int32_t fileRate, int32_t outputRate)
    : fileRate_(fileRate), outputRate_(outputRate)
{
    // r: the band to keep, as a fraction of the file's band.
    const double r = std::min(1.0, static_cast<double>(outputRate) / fileRate);
    halfTaps_ = static_cast<int32_t>(std::ceil(kHalfTapsAtUnity / r));
    const int32_t taps = 2 * halfTaps_;
    width_ = (taps + kSincRowMultiple - 1) / kSincRowMultiple * kSincRowMultiple;
    // The transition band that a Kaiser window of this length and
    // attenuation gives, in cycles per file frame; the cutoff sits half of
    // it below the Nyquist frequency of the lower rate.
    const double transition = (kStopbandDb - 7.95) / (14.36 * taps);
    const double cutoff = 0.5 * r - transition / 2.0;
    const double windowScale = 1.0 / besselI0(kKaiserBeta);
    taps_.assign(static_cast<size_t>(kPhases + 1) * width_, 0.0f);
    for (int32_t p = 0; p <= kPhases; ++p) {
        float* row = &taps_[static_cast<size_t>(p) * width_];
        const double fraction = static_cast<double>(p) / kPhases;
        double sum = 0.0;
        std::vector<double> values(static_cast<size_t>(taps));
        for (int32_t j = 0; j < taps; ++j) {
            const double t = (j + 1 - halfTaps_) - fraction;
            const double x = t / halfTaps_;
            const double window =
                std::abs(x) >= 1.0 ? 0.0
                                   : besselI0(kKaiserBeta * std::sqrt(1.0 - x * x)) * windowScale;
            values[static_cast<size_t>(j)] = 2.0 * cutoff * sinc(2.0 * cutoff * t) * window;
            sum += values[static_cast<size_t>(j)];
        }
        // Every row passes a constant unchanged.
        for (int32_t j = 0; j < taps; ++j)
            row[j] = static_cast<float>(values[static_cast<size_t>(j)] / sum);
    }
}

int32_t framesBefore(ResamplerKind kind, const SincFilter* filter)
{
    switch (kind) {
    case ResamplerKind::cubic:
        return 1;
    case ResamplerKind::sinc:
        return filter->halfTaps() - 1;
    default:
        return 0;
    }
}

int32_t framesAfter(ResamplerKind kind, const SincFilter* filter)
{
    switch (kind) {
    case ResamplerKind::linear:
        return 1;
    case ResamplerKind::cubic:
        return 2;
    case ResamplerKind::sinc:
        // The lanes may read up to the padded width.
        return filter->width() - filter->halfTaps();
    default:
        return 0;
    }
}

} // namespace dorvu
