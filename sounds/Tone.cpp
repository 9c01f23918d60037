#include "sounds/Tone.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sounds/SampleConversion.h"
#include "sounds/ToneSine.h"

namespace dorvu {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kFullScale = 32768.0;

// Frames are rendered in chunks small enough for buffers on the stack.
constexpr int32_t kChunk = 64;
// Beyond the first period the phase of frame n is the phase of the start of
// its run of kPhaseRun frames (n rounded down to a multiple) plus n's offset
// in the run. Runs never straddle the wrap of the 32-bit frame counter.
constexpr uint32_t kPhaseRun = 1024;
// The chunked loop keeps the cycle count of a frame within an int32.
constexpr double kMaxCyclesPerFrame = 1048576.0;

// Fraction of the cycles completed by frame `runStart`, (-1, 1), with the
// sign of the frequency. frequency * runStart is exact in the 64-bit
// significand of long double and the quotient is rounded once, so at 1 kHz
// the fraction is good to about 1e-11 cycles even after 2^32 frames.
double runStartCycles(float frequency, uint32_t runStart, int32_t sampleRate)
{
    long double cycles = static_cast<long double>(frequency) * runStart / sampleRate;
    cycles -= std::trunc(cycles);
    return static_cast<double>(cycles);
}

double cyclesPerFrame(float frequency, int32_t sampleRate)
{
    return static_cast<double>(frequency) / sampleRate;
}

// The whole cycles in `cycles`, taken off as the SSE2 loop takes them off
// (by conversion to int32 where that is exact), so that both give the same
// bits, down to the sign of a zero.
double wholeCycles(double cycles)
{
    return std::fabs(cycles) < 2147483648.0 ? static_cast<double>(static_cast<int32_t>(cycles))
                                            : std::trunc(cycles);
}

} // namespace

Tone::Tone(SoundContext* context, int32_t listenerHandle, const SpatialSettings* settings)
    : ASound(context, listenerHandle, settings)
{
}

float Tone::phaseOf(uint32_t n) const
{
    const double phase = 2.0 * kPi * frequency_ * n / sampleRate();
    if (std::fabs(phase) < kTwoPi)
        return static_cast<float>(phase);
    const uint32_t offset = n % kPhaseRun;
    double cycles = runStartCycles(frequency_, n - offset, sampleRate()) +
                    offset * cyclesPerFrame(frequency_, sampleRate());
    cycles -= wholeCycles(cycles);
    return static_cast<float>(kTwoPi * cycles);
}

void Tone::fillPhases(uint32_t first, float* phases, int32_t count) const
{
    const double step = cyclesPerFrame(frequency_, sampleRate());
    // |2 pi f n / rate| grows with n, so a chunk whose first frame lies past
    // the first period lies past it entirely.
    const bool pastFirstPeriod =
        !(std::fabs(2.0 * kPi * frequency_ * first / sampleRate()) < kTwoPi);
    const bool plain = sampleRate() > 0 && std::isfinite(frequency_) && pastFirstPeriod &&
                       std::fabs(step) < kMaxCyclesPerFrame;
    if (!plain) {
        for (int32_t i = 0; i < count; ++i)
            phases[i] = phaseOf(first + static_cast<uint32_t>(i));
        return;
    }
    // The same arithmetic as phaseOf.
    const auto offset = static_cast<int32_t>(first % kPhaseRun);
    const double base =
        runStartCycles(frequency_, first - static_cast<uint32_t>(offset), sampleRate());
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128d baseV = _mm_set1_pd(base);
    const __m128d stepV = _mm_set1_pd(step);
    const __m128d twoPi = _mm_set1_pd(kTwoPi);
    for (; i + 4 <= count; i += 4) {
        const __m128i index = _mm_add_epi32(_mm_set1_epi32(offset + i), _mm_setr_epi32(0, 1, 2, 3));
        __m128d c01 = _mm_add_pd(baseV, _mm_mul_pd(_mm_cvtepi32_pd(index), stepV));
        __m128d c23 =
            _mm_add_pd(baseV, _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(index, 8)), stepV));
        c01 = _mm_sub_pd(c01, _mm_cvtepi32_pd(_mm_cvttpd_epi32(c01)));
        c23 = _mm_sub_pd(c23, _mm_cvtepi32_pd(_mm_cvttpd_epi32(c23)));
        const __m128 rounded = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(twoPi, c01)),
                                             _mm_cvtpd_ps(_mm_mul_pd(twoPi, c23)));
        _mm_storeu_ps(phases + i, rounded);
    }
#endif
    for (; i < count; ++i) {
        const double cycles = base + static_cast<double>(offset + i) * step;
        const double whole = static_cast<double>(static_cast<int32_t>(cycles));
        phases[i] = static_cast<float>(kTwoPi * (cycles - whole));
    }
}

bool Tone::produce(PassContext& context, float* mono)
{
    float phases[kChunk];
    for (int32_t done = 0; done < context.frames;) {
        const auto toRunEnd = static_cast<int32_t>(kPhaseRun - frameCounter_ % kPhaseRun);
        const int32_t count = std::min({kChunk, context.frames - done, toRunEnd});
        fillPhases(frameCounter_, phases, count);
        sinesOf(phases, mono + done, count);
        for (int32_t i = 0; i < count; ++i)
            mono[done + i] *= static_cast<float>(kFullScale);
        frameCounter_ += static_cast<uint32_t>(count);  // wraps modulo 2^32
        done += count;
    }
    return true;
}

} // namespace dorvu
