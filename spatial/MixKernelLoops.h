// The mix loops, written once as plain loops that the compiler vectorises.
// Each MixKernels*.cpp and FiniteMixKernels*.cpp includes this file inside a
// namespace of its own and compiles it with its instruction set's flags (the
// second kind also for finite arithmetic), so the copies never meet at
// link time. It includes nothing and calls no library function: an inline
// library template instantiated here with wide instructions could be chosen
// by the linker for the baseline code too.
// (No include guard: it is meant to be included once per instruction set.)

// A gained value as a sample: truncated toward zero and saturated; not a
// number gives 0. Clamping first and truncating then gives the same sample
// as truncating first and saturating then.
static inline int32_t gainedSample(double v)
{
    const double number = v == v ? v : 0.0;
    const double low = number > -32768.0 ? number : -32768.0;
    const double clipped = low < 32767.0 ? low : 32767.0;
    return static_cast<int32_t>(clipped);
}

// The same for a value known to be a number. In the files compiled for
// finite arithmetic the two comparisons become a maximum and a minimum
// instruction.
static inline int32_t finiteSample(double v)
{
    const double low = v > -32768.0 ? v : -32768.0;
    const double clipped = low < 32767.0 ? low : 32767.0;
    return static_cast<int32_t>(clipped);
}

// Each loop has two forms: exact (Finite false) for any gains, where a
// product that is not a number adds nothing; and for gains whose every
// product is a number (MixKernels.cpp checks), built only in the files
// compiled for finite arithmetic.
template <bool Finite>
static inline int32_t channelSample(double v)
{
    return Finite ? finiteSample(v) : gainedSample(v);
}

template <bool Finite>
static void addMonoChannel(const float* __restrict mono, int32_t frames, float gain,
                           int32_t* __restrict bus)
{
    const double g = gain;
    for (int32_t i = 0; i < frames; ++i)
        bus[i] += channelSample<Finite>(g * static_cast<double>(mono[i]));
}

template <int Channels, bool Finite>
static void addPannedChannels(const float* __restrict mono, int32_t frames, float gain,
                              const float* speakerGains, int32_t* __restrict bus)
{
    double p[Channels];
    for (int c = 0; c < Channels; ++c)
        p[c] = speakerGains[c];
    for (int32_t i = 0; i < frames; ++i) {
        // The single-precision product is the exact product rounded once.
        const double a = gain * mono[i];
        for (int c = 0; c < Channels; ++c)
            bus[i * Channels + c] += channelSample<Finite>(p[c] * a);
    }
}

// Any number of channels, each with its own speaker gain: the same samples
// as the stereo and quad loops give.
template <bool Finite>
static void addAnyChannels(const float* __restrict mono, int32_t frames, float gain,
                           const float* speakerGains, int32_t channels, int32_t* __restrict bus)
{
    for (int32_t c = 0; c < channels; ++c) {
        const double p = speakerGains[c];
        if (p == 0.0)
            continue;
        int32_t* out = bus + c;
        for (int32_t i = 0; i < frames; ++i) {
            const double a = gain * mono[i];
            out[i * channels] += channelSample<Finite>(p * a);
        }
    }
}

// Two ready-made channels, interleaved into a two-channel bus.
[[maybe_unused]] static void addPairLoop(const float* __restrict left,
                                         const float* __restrict right, int32_t frames,
                                         int32_t* __restrict bus)
{
    for (int32_t i = 0; i < frames; ++i) {
        bus[2 * i] += gainedSample(left[i]);
        bus[2 * i + 1] += gainedSample(right[i]);
    }
}
