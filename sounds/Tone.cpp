#include "sounds/Tone.h"

#include <algorithm>
#include <cmath>

#include "sounds/SourceKernels.h"

namespace dorvu {

namespace {

using Wide = unsigned __int128;

// The fraction of |f| n / rate in units of 2^-64 cycles, rounded down. The
// float |f| is m 2^e with m an integer below 2^24, so the product m n is an
// integer below 2^56 and the whole computation is done in integers.
uint64_t cycleFraction(float frequency, uint32_t n, int32_t rate)
{
    const double magnitude = std::fabs(static_cast<double>(frequency));
    if (!std::isfinite(magnitude) || magnitude == 0.0 || rate <= 0 || n == 0)
        return 0;
    int exponent = 0;
    const double mantissa = std::frexp(magnitude, &exponent);
    const auto m = static_cast<uint64_t>(std::ldexp(mantissa, 24));
    const int e = exponent - 24;
    const Wide product = static_cast<Wide>(m) * n;
    const auto r = static_cast<uint64_t>(rate);
    if (e >= 0) {
        // (m n 2^e) mod rate, then that remainder over rate.
        auto rest = static_cast<uint64_t>(product % r);
        for (int k = 0; k < e; ++k)
            rest = (rest * 2) % r;
        return static_cast<uint64_t>((static_cast<Wide>(rest) << 64) / r);
    }
    const int s = -e;
    if (s <= 64) {
        // m n / (rate 2^s): the remainder modulo rate 2^s, scaled to 2^64.
        const Wide divisor = static_cast<Wide>(r) << s;
        const Wide rest = product % divisor;
        return static_cast<uint64_t>((rest << (64 - s)) / r);
    }
    // Less than one cycle: m n 2^64 / rate, shifted down by s - 64.
    if (s - 64 >= 128)
        return 0;
    return static_cast<uint64_t>(((product << 64) / r) >> (s - 64));
}

} // namespace

Tone::Tone(SoundContext* context, int32_t listenerHandle, const SpatialSettings* settings)
    : ASound(context, listenerHandle, settings)
{
}

uint64_t Tone::phaseOf(float frequency, uint32_t n, int32_t rate)
{
    const uint64_t fraction = cycleFraction(frequency, n, rate);
    // A negative frequency runs the same phase backwards: sin(-x) = -sin(x).
    return frequency < 0.0f ? 0 - fraction : fraction;
}

bool Tone::produce(PassContext& context, float* mono)
{
    const SourceKernels& kernels = sourceKernels();
    const uint64_t step = phaseOf(frequency_, 1, sampleRate());
    for (int32_t done = 0; done < context.frames;) {
        // The phase is taken afresh from the frame counter at every block, and
        // where the counter wraps to 0, so no error accumulates over hours.
        const uint64_t toWrap = (uint64_t{1} << 32) - frameCounter_;
        const auto count =
            static_cast<int32_t>(std::min<uint64_t>(toWrap, static_cast<uint64_t>(context.frames - done)));
        kernels.tone(phaseOf(frequency_, frameCounter_, sampleRate()), step, count, mono + done);
        frameCounter_ += static_cast<uint32_t>(count);  // wraps modulo 2^32
        done += count;
    }
    return true;
}

} // namespace dorvu
