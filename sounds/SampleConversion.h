#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dorvu {

// A rendered value becomes a sample by truncation toward zero, saturated to
// the 16-bit range so that an overload clips instead of wrapping into noise
// (a full-scale sine peak of 32768 stays 32767). A value that is not a number
// gives silence. Written without branches so that sample loops vectorise;
// clamping first and truncating then gives the same sample as truncating
// first and saturating then.
inline int16_t toSample(double v)
{
    const double number = v == v ? v : 0.0;
    const double low = number > -32768.0 ? number : -32768.0;
    const double clipped = low < 32767.0 ? low : 32767.0;
    return static_cast<int16_t>(static_cast<int32_t>(clipped));
}

#if defined(__SSE2__)
namespace sse2 {

// Four doubles, rounded to single precision, in one vector.
inline __m128 roundToFloats(__m128d low, __m128d high)
{
    return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

// Four values made samples exactly as toSample makes them.
inline void storeSamples(int16_t* out, __m128d low, __m128d high)
{
    const __m128d lowest = _mm_set1_pd(-32768.0);
    const __m128d highest = _mm_set1_pd(32767.0);
    low = _mm_min_pd(_mm_max_pd(_mm_and_pd(_mm_cmpord_pd(low, low), low), lowest), highest);
    high = _mm_min_pd(_mm_max_pd(_mm_and_pd(_mm_cmpord_pd(high, high), high), lowest), highest);
    const __m128i words = _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(words, words));
}

} // namespace sse2
#endif

// The samples of `count` frames of a generator (tone, noise) that renders one
// value v per frame, at distance gain g and, with several channels, speaker
// gains p(c). One channel: sample = g (v scale). Several: a = g v scale,
// rounded to single precision, then sample = p(c) a for each channel. The
// products are exact in double precision. The SSE2 loop performs the same
// operations as the plain one.
template <int Channels>
void writeGeneratorFrames(const float* values, double scale, int32_t count, double g,
                          const float* speakerGains, int16_t* out)
{
    double p[Channels];
    for (int c = 0; c < Channels; ++c)
        p[c] = Channels == 1 ? 1.0 : speakerGains[c];
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128d gain = _mm_set1_pd(g);
    const __m128d scaleV = _mm_set1_pd(scale);
    for (; i + 4 <= count; i += 4) {
        const __m128 v = _mm_loadu_ps(values + i);
        const __m128d v01 = _mm_cvtps_pd(v);
        const __m128d v23 = _mm_cvtps_pd(_mm_movehl_ps(v, v));
        if constexpr (Channels == 1) {
            sse2::storeSamples(out + i, _mm_mul_pd(gain, _mm_mul_pd(v01, scaleV)),
                               _mm_mul_pd(gain, _mm_mul_pd(v23, scaleV)));
        } else {
            const __m128 rounded = sse2::roundToFloats(_mm_mul_pd(_mm_mul_pd(gain, v01), scaleV),
                                                       _mm_mul_pd(_mm_mul_pd(gain, v23), scaleV));
            const __m128d a[2] = {_mm_cvtps_pd(rounded),
                                  _mm_cvtps_pd(_mm_movehl_ps(rounded, rounded))};
            const __m128d p01 = _mm_setr_pd(p[0], p[1]);
            if constexpr (Channels == 2) {
                // Frames i + 2h and i + 2h + 1 make four samples.
                for (int h = 0; h < 2; ++h)
                    sse2::storeSamples(out + (i + 2 * h) * 2,
                                       _mm_mul_pd(p01, _mm_unpacklo_pd(a[h], a[h])),
                                       _mm_mul_pd(p01, _mm_unpackhi_pd(a[h], a[h])));
            } else {
                const __m128d p23 = _mm_setr_pd(p[2], p[3]);
                for (int f = 0; f < 4; ++f) {
                    const __m128d pair = a[f / 2];
                    const __m128d both = f % 2 == 0 ? _mm_unpacklo_pd(pair, pair)
                                                    : _mm_unpackhi_pd(pair, pair);
                    sse2::storeSamples(out + (i + f) * 4, _mm_mul_pd(p01, both),
                                       _mm_mul_pd(p23, both));
                }
            }
        }
    }
#endif
    for (; i < count; ++i) {
        if constexpr (Channels == 1) {
            out[i] = toSample(g * (static_cast<double>(values[i]) * scale));
        } else {
            const double a = static_cast<float>(g * values[i] * scale);
            for (int c = 0; c < Channels; ++c)
                out[i * Channels + c] = toSample(p[c] * a);
        }
    }
}

// writeGeneratorFrames for a channel count known only at run time (1, 2 or
// 4).
inline void writeGeneratorFrames(int channels, const float* values, double scale, int32_t count,
                                 double g, const float* speakerGains, int16_t* out)
{
    if (channels == 1)
        writeGeneratorFrames<1>(values, scale, count, g, speakerGains, out);
    else if (channels == 2)
        writeGeneratorFrames<2>(values, scale, count, g, speakerGains, out);
    else
        writeGeneratorFrames<4>(values, scale, count, g, speakerGains, out);
}

} // namespace dorvu
