// The mix loops, written once as plain loops that the compiler vectorises.
// Each MixKernels*.cpp includes this file inside a namespace of its own and
// compiles it with its instruction set's flags, so the three copies never
// meet at link time. It includes nothing and calls no library function:
// an inline library template instantiated here with wide instructions could
// be chosen by the linker for the baseline code too.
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

static void addMonoLoop(const float* __restrict mono, int32_t frames, float gain,
                        int32_t* __restrict bus)
{
    const double g = gain;
    for (int32_t i = 0; i < frames; ++i)
        bus[i] += gainedSample(g * static_cast<double>(mono[i]));
}

template <int Channels>
static void addPannedLoop(const float* __restrict mono, int32_t frames, float gain,
                          const float* speakerGains, int32_t* __restrict bus)
{
    double p[Channels];
    for (int c = 0; c < Channels; ++c)
        p[c] = speakerGains[c];
    for (int32_t i = 0; i < frames; ++i) {
        // The single-precision product is the exact product rounded once.
        const double a = gain * mono[i];
        for (int c = 0; c < Channels; ++c)
            bus[i * Channels + c] += gainedSample(p[c] * a);
    }
}

static void addStereoLoop(const float* mono, int32_t frames, float gain,
                          const float* speakerGains, int32_t* bus)
{
    addPannedLoop<2>(mono, frames, gain, speakerGains, bus);
}

static void addQuadLoop(const float* mono, int32_t frames, float gain, const float* speakerGains,
                        int32_t* bus)
{
    addPannedLoop<4>(mono, frames, gain, speakerGains, bus);
}

// Any number of channels, each with its own speaker gain: the same samples
// as the stereo and quad loops give.
static void addChannelsLoop(const float* __restrict mono, int32_t frames, float gain,
                            const float* speakerGains, int32_t channels, int32_t* __restrict bus)
{
    for (int32_t c = 0; c < channels; ++c) {
        const double p = speakerGains[c];
        if (p == 0.0)
            continue;
        int32_t* out = bus + c;
        for (int32_t i = 0; i < frames; ++i) {
            const double a = gain * mono[i];
            out[i * channels] += gainedSample(p * a);
        }
    }
}

// Two ready-made channels, interleaved into a two-channel bus.
static void addPairLoop(const float* __restrict left, const float* __restrict right,
                        int32_t frames, int32_t* __restrict bus)
{
    for (int32_t i = 0; i < frames; ++i) {
        bus[2 * i] += gainedSample(left[i]);
        bus[2 * i + 1] += gainedSample(right[i]);
    }
}
