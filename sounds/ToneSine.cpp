#include "sounds/ToneSine.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dorvu {

namespace {

constexpr double kPi = 3.141592653589793;

// x is reduced by the nearest multiple k of pi, so that sin(x) = (-1)^k sin(r)
// with |r| <= pi/2, and sin(r) = r q(r^2) with q the Taylor series through
// r^20 (its truncation error is below 1e-18). pi = kPiHigh + kPiLow, kPiHigh
// with 30 significant bits: for |k| <= 2 and x of single precision,
// x - k kPiHigh is exact, so r is accurate to about one unit in its last
// place even next to a zero of the sine. The estimate is within 2^-50 of the
// sine, relative; where a margin of 2^-44 could change the rounding to single
// precision, std::sin decides. The SSE2 and the plain versions perform the
// same IEEE operations in the same order, so they give the same bits.
constexpr double kInvPi = 1.0 / kPi;
constexpr double kPiHigh = 3.141592651605606;          // 0x1.921fb54p+1
constexpr double kPiLow = 1.984187159361081e-09;       // pi - kPiHigh
constexpr double kRoundToInteger = 6755399441055744.0;  // 1.5 * 2^52
constexpr double kSineDomain = 7.0;                     // |k| <= 2 here
constexpr double kSineMargin = 1.0 / 17592186044416.0;  // 2^-44, relative

// (-1)^n / (2n + 1)! for n = 10 down to 1; every factorial is exact in double.
constexpr double kTaylor[] = {
    1.0 / 51090942171709440000.0, -1.0 / 121645100408832000.0, 1.0 / 355687428096000.0,
    -1.0 / 1307674368000.0,       1.0 / 6227020800.0,           -1.0 / 39916800.0,
    1.0 / 362880.0,               -1.0 / 5040.0,                1.0 / 120.0,
    -1.0 / 6.0,
};

inline double sineEstimate(double x)
{
    const double k = (x * kInvPi + kRoundToInteger) - kRoundToInteger;
    const double r = (x - k * kPiHigh) - k * kPiLow;
    const double r2 = r * r;
    double q = 0.0;
    for (double c : kTaylor)
        q = c + r2 * q;
    const double y = r * (1.0 + r2 * q);
    return std::fabs(k) == 1.0 ? -y : y;
}

// True when every value within the margin of the estimate y rounds to the
// same single-precision number, which is then the rounded sine of x.
inline bool roundsSurely(double x, double y)
{
    const double e = std::fabs(y) * kSineMargin;
    const bool served = std::fabs(x) <= kSineDomain;
    const bool unambiguous = static_cast<float>(y - e) == static_cast<float>(y + e);
    return served && unambiguous;
}

// Keeps the estimate finite for phases it does not serve (not a number,
// infinite, out of range); those go to std::sin.
inline double inDomain(double x)
{
    return std::fabs(x) <= kSineDomain ? x : 0.0;
}

#if defined(__SSE2__)
// sineEstimate(inDomain(x)) for kVectors pairs of lanes at once: the
// polynomial is a chain of dependent operations, so several chains run side
// by side. served[v] is set in the lanes whose phase lies in the domain.
constexpr int kVectors = 4;

inline void sineEstimates(__m128d (&x)[kVectors], __m128d (&served)[kVectors])
{
    const __m128d signBit = _mm_set1_pd(-0.0);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d rounding = _mm_set1_pd(kRoundToInteger);
    __m128d k[kVectors];
    __m128d r[kVectors];
    __m128d r2[kVectors];
    __m128d q[kVectors];
    // Unrolled, so that the lanes stay in registers at every optimisation
    // level.
#pragma GCC unroll 4
    for (int v = 0; v < kVectors; ++v) {
        served[v] = _mm_cmple_pd(_mm_andnot_pd(signBit, x[v]), _mm_set1_pd(kSineDomain));
        const __m128d xs = _mm_and_pd(served[v], x[v]);
        k[v] = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(xs, _mm_set1_pd(kInvPi)), rounding), rounding);
        r[v] = _mm_sub_pd(_mm_sub_pd(xs, _mm_mul_pd(k[v], _mm_set1_pd(kPiHigh))),
                          _mm_mul_pd(k[v], _mm_set1_pd(kPiLow)));
        r2[v] = _mm_mul_pd(r[v], r[v]);
        q[v] = _mm_setzero_pd();
    }
#pragma GCC unroll 10
    for (double c : kTaylor) {
        const __m128d coefficient = _mm_set1_pd(c);
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v)
            q[v] = _mm_add_pd(coefficient, _mm_mul_pd(r2[v], q[v]));
    }
#pragma GCC unroll 4
    for (int v = 0; v < kVectors; ++v) {
        const __m128d y = _mm_mul_pd(r[v], _mm_add_pd(one, _mm_mul_pd(r2[v], q[v])));
        const __m128d odd = _mm_cmpeq_pd(_mm_andnot_pd(signBit, k[v]), one);
        x[v] = _mm_xor_pd(y, _mm_and_pd(odd, signBit));
    }
}

// Four doubles, rounded to single precision, in one vector.
inline __m128 roundToFloats(__m128d low, __m128d high)
{
    return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}
#endif

} // namespace

void sinesOf(const float* phases, float* sines, int32_t count)
{
    int32_t i = 0;
    bool uncertain = false;
#if defined(__SSE2__)
    const __m128d signBit = _mm_set1_pd(-0.0);
    const __m128d margin = _mm_set1_pd(kSineMargin);
    for (; i + 2 * kVectors <= count; i += 2 * kVectors) {
        __m128d y[kVectors];
        __m128d served[kVectors];
#pragma GCC unroll 2
        for (int v = 0; v < kVectors; v += 2) {
            const __m128 x = _mm_loadu_ps(phases + i + 2 * v);
            y[v] = _mm_cvtps_pd(x);
            y[v + 1] = _mm_cvtps_pd(_mm_movehl_ps(x, x));
        }
        sineEstimates(y, served);
        __m128 sure = _mm_castsi128_ps(_mm_set1_epi32(-1));
#pragma GCC unroll 2
        for (int v = 0; v < kVectors; v += 2) {
            __m128d low[2];
            __m128d high[2];
#pragma GCC unroll 2
            for (int h = 0; h < 2; ++h) {
                const __m128d e = _mm_mul_pd(_mm_andnot_pd(signBit, y[v + h]), margin);
                low[h] = _mm_sub_pd(y[v + h], e);
                high[h] = _mm_add_pd(y[v + h], e);
            }
            _mm_storeu_ps(sines + i + 2 * v, roundToFloats(y[v], y[v + 1]));
            // One 32-bit lane of each 64-bit mask.
            const __m128 servedLanes = _mm_shuffle_ps(
                _mm_castpd_ps(served[v]), _mm_castpd_ps(served[v + 1]), _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 unambiguous =
                _mm_cmpeq_ps(roundToFloats(low[0], low[1]), roundToFloats(high[0], high[1]));
            sure = _mm_and_ps(sure, _mm_and_ps(unambiguous, servedLanes));
        }
        uncertain |= _mm_movemask_ps(sure) != 0xF;
    }
#endif
    for (; i < count; ++i) {
        const double x = phases[i];
        const double y = sineEstimate(inDomain(x));
        sines[i] = static_cast<float>(y);
        uncertain |= !roundsSurely(x, y);
    }
    if (!uncertain)
        return;
    // Rare: a sine too close to the middle between two single-precision
    // numbers, or a phase outside the domain.
    for (i = 0; i < count; ++i) {
        const double x = phases[i];
        if (!roundsSurely(x, sineEstimate(inDomain(x))))
            sines[i] = static_cast<float>(std::sin(x));
    }
}

} // namespace dorvu
