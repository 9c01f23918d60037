#include "sounds/Tone.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sounds/SampleConversion.h"
#include "sounds/ToneSine.h"
#include "spatial/CommandName.h"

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

#if defined(__SSE2__)
// Four doubles, rounded to single precision, in one vector.
inline __m128 roundToFloats(__m128d low, __m128d high)
{
    return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

// Four values made samples exactly as toSample makes them (not a number to
// 0, clipped to the 16-bit range, truncated toward zero).
inline void storeSamples(int16_t* out, __m128d low, __m128d high)
{
    const __m128d lowest = _mm_set1_pd(-32768.0);
    const __m128d highest = _mm_set1_pd(32767.0);
    low = _mm_min_pd(_mm_max_pd(_mm_and_pd(_mm_cmpord_pd(low, low), low), lowest), highest);
    high = _mm_min_pd(_mm_max_pd(_mm_and_pd(_mm_cmpord_pd(high, high), high), lowest), highest);
    const __m128i words = _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(words, words));
}
#endif

// One channel: sample = g (s 32768). Several: a = g s 32768 rounded to single
// precision, then sample = p(c) a for each channel. The products are exact
// in double precision. The SSE2 loops perform the same operations.
template <int Channels>
void writeFrames(const float* sines, int32_t count, const BlockGains& gains, int16_t* out)
{
    const double g = gains.distance;
    double p[Channels];
    for (int c = 0; c < Channels; ++c)
        p[c] = Channels == 1 ? 1.0 : gains.speaker[static_cast<size_t>(c)];
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128d gain = _mm_set1_pd(g);
    const __m128d fullScale = _mm_set1_pd(kFullScale);
    for (; i + 4 <= count; i += 4) {
        const __m128 s = _mm_loadu_ps(sines + i);
        const __m128d s01 = _mm_cvtps_pd(s);
        const __m128d s23 = _mm_cvtps_pd(_mm_movehl_ps(s, s));
        if constexpr (Channels == 1) {
            storeSamples(out + i, _mm_mul_pd(gain, _mm_mul_pd(s01, fullScale)),
                         _mm_mul_pd(gain, _mm_mul_pd(s23, fullScale)));
        } else {
            const __m128 rounded = roundToFloats(_mm_mul_pd(_mm_mul_pd(gain, s01), fullScale),
                                                 _mm_mul_pd(_mm_mul_pd(gain, s23), fullScale));
            const __m128d a[2] = {_mm_cvtps_pd(rounded),
                                  _mm_cvtps_pd(_mm_movehl_ps(rounded, rounded))};
            const __m128d p01 = _mm_setr_pd(p[0], p[1]);
            if constexpr (Channels == 2) {
                // Frames i + 2h and i + 2h + 1 make four samples.
                for (int h = 0; h < 2; ++h)
                    storeSamples(out + (i + 2 * h) * 2,
                                 _mm_mul_pd(p01, _mm_unpacklo_pd(a[h], a[h])),
                                 _mm_mul_pd(p01, _mm_unpackhi_pd(a[h], a[h])));
            } else {
                const __m128d p23 = _mm_setr_pd(p[2], p[3]);
                for (int f = 0; f < 4; ++f) {
                    const __m128d pair = a[f / 2];
                    const __m128d both = f % 2 == 0 ? _mm_unpacklo_pd(pair, pair)
                                                    : _mm_unpackhi_pd(pair, pair);
                    storeSamples(out + (i + f) * 4, _mm_mul_pd(p01, both), _mm_mul_pd(p23, both));
                }
            }
        }
    }
#endif
    for (; i < count; ++i) {
        if constexpr (Channels == 1) {
            out[i] = toSample(g * (static_cast<double>(sines[i]) * kFullScale));
        } else {
            const double a = static_cast<float>(g * sines[i] * kFullScale);
            for (int c = 0; c < Channels; ++c)
                out[i * Channels + c] = toSample(p[c] * a);
        }
    }
}

} // namespace

Tone::Tone(SoundContext* db_, int32_t listenerHandle_, const SpatialSettings* settings_)
    : ASound(db_, listenerHandle_, settings_)
{
}

void Tone::kill()
{
    stop();
    killed = 1;
}

void Tone::handleMessage(osc::ReceivedMessageArgumentIterator args)
{
    osc::ReceivedMessageArgumentIterator next = args;
    if (commandIs((next++)->AsString(), "frequency"))
        setFrequency(next->AsFloat());
    else
        ASound::handleMessage(args);
}

float Tone::phaseOf(uint32_t n) const
{
    const double phase = 2.0 * kPi * frequency * n / sampleRate;
    if (std::fabs(phase) < kTwoPi)
        return static_cast<float>(phase);
    const uint32_t offset = n % kPhaseRun;
    double cycles = runStartCycles(frequency, n - offset, sampleRate) +
                    offset * cyclesPerFrame(frequency, sampleRate);
    cycles -= wholeCycles(cycles);
    return static_cast<float>(kTwoPi * cycles);
}

void Tone::fillPhases(uint32_t first, float* phases, int32_t count) const
{
    const double step = cyclesPerFrame(frequency, sampleRate);
    // |2 pi f n / rate| grows with n, so a chunk whose first frame lies past
    // the first period lies past it entirely.
    const bool pastFirstPeriod =
        !(std::fabs(2.0 * kPi * frequency * first / sampleRate) < kTwoPi);
    const bool plain = sampleRate > 0 && std::isfinite(frequency) && pastFirstPeriod &&
                       std::fabs(step) < kMaxCyclesPerFrame;
    if (!plain) {
        for (int32_t i = 0; i < count; ++i)
            phases[i] = phaseOf(first + static_cast<uint32_t>(i));
        return;
    }
    // The same arithmetic as phaseOf.
    const auto offset = static_cast<int32_t>(first % kPhaseRun);
    const double base =
        runStartCycles(frequency, first - static_cast<uint32_t>(offset), sampleRate);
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
        _mm_storeu_ps(phases + i, roundToFloats(_mm_mul_pd(twoPi, c01), _mm_mul_pd(twoPi, c23)));
    }
#endif
    for (; i < count; ++i) {
        const double cycles = base + static_cast<double>(offset + i) * step;
        const double whole = static_cast<double>(static_cast<int32_t>(cycles));
        phases[i] = static_cast<float>(kTwoPi * (cycles - whole));
    }
}

const int16_t* Tone::render()
{
    smoothPosition();
    if (!playing)
        return blockBuffer.data();
    // The gains depend only on state that is fixed while the block renders.
    const BlockGains gains = blockGains();
    const int channels = gains.channels;
    const int32_t frames = blockSize / channels;
    int16_t* out = blockBuffer.data();
    float phases[kChunk];
    float sines[kChunk];
    for (int32_t done = 0; done < frames;) {
        const auto toRunEnd = static_cast<int32_t>(kPhaseRun - frameCounter % kPhaseRun);
        const int32_t count = std::min({kChunk, frames - done, toRunEnd});
        fillPhases(frameCounter, phases, count);
        sinesOf(phases, sines, count);
        int16_t* at = out + done * channels;
        if (channels == 1)
            writeFrames<1>(sines, count, gains, at);
        else if (channels == 2)
            writeFrames<2>(sines, count, gains, at);
        else
            writeFrames<4>(sines, count, gains, at);
        frameCounter += static_cast<uint32_t>(count);  // wraps modulo 2^32
        done += count;
    }
    return out;
}

} // namespace dorvu
