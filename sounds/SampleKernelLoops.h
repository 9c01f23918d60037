// The sample-file loops, written once as plain loops that the compiler
// vectorises. Each SampleKernels*.cpp includes this file inside a namespace
// of its own and compiles it with its instruction set's flags (and without
// fused multiply-add, so that every path gives the same values). It includes
// nothing and calls no library function (see MixKernelLoops.h for why).
// (No include guard: it is meant to be included once per instruction set.)

static void pickChannelLoop(const int16_t* __restrict frames, int32_t stride, int64_t count,
                            float* __restrict out)
{
    // One channel alone: a plain conversion, the common case.
    if (stride == 1) {
        for (int64_t k = 0; k < count; ++k)
            out[k] = static_cast<float>(frames[k]);
        return;
    }
    for (int64_t k = 0; k < count; ++k)
        out[k] = static_cast<float>(frames[k * stride]);
}

static void mixChannelsLoop(const int16_t* __restrict frames, int32_t channels, float share,
                            int64_t count, float* __restrict out)
{
    for (int64_t k = 0; k < count; ++k) {
        float sum = 0.0f;
        for (int32_t c = 0; c < channels; ++c)
            sum += static_cast<float>(frames[k * channels + c]);
        out[k] = sum * share;
    }
}

// Output frames whose input positions are worked out together, into arrays
// on the stack: the loops over them vectorise, where one loop that carried a
// 64-bit position would not.
constexpr int32_t kPositionChunk = 64;

// The frames of `count` positions from `position` (32 bits of fraction),
// relative to the first position's frame, and their fractions as floats.
static void positionsOf(uint64_t position, uint64_t step, int32_t count,
                        int32_t* __restrict frame, float* __restrict fraction)
{
    const uint64_t start = position & 0xffffffffu;
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t p = start + static_cast<uint64_t>(i) * step;
        frame[i] = static_cast<int32_t>(p >> 32);
        // Exactly the fraction rounded once to single precision.
        fraction[i] = static_cast<float>(static_cast<uint32_t>(p)) * 0x1p-32f;
    }
}

// Runs `chunk(base, frame, t, n, out)` over the output frames a chunk at a
// time: n positions, each at frame base[frame[i]] plus the fraction t[i].
template <typename Chunk>
static inline void inPositionChunks(const float* in, uint64_t position, uint64_t step,
                                    float* out, int32_t count, Chunk&& chunk)
{
    int32_t frame[kPositionChunk];
    float t[kPositionChunk];
    for (int32_t from = 0; from < count; from += kPositionChunk) {
        const int32_t n = count - from < kPositionChunk ? count - from : kPositionChunk;
        const uint64_t at = position + static_cast<uint64_t>(from) * step;
        positionsOf(at, step, n, frame, t);
        chunk(in + (at >> 32), frame, t, n, out + from);
    }
}

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// The two frames around each position are fetched together, as one 64-bit
// load; the arithmetic then runs over whole vectors.
static void linearLoop(const float* __restrict in, uint64_t position, uint64_t step,
                       float* __restrict out, int32_t count)
{
    inPositionChunks(in, position, step, out, count,
                     [](const float* base, const int32_t* frame, const float* t, int32_t n,
                        float* __restrict o) {
                         uint64_t pairs[kPositionChunk];
                         for (int32_t i = 0; i < n; ++i)
                             __builtin_memcpy(&pairs[i], base + frame[i], sizeof pairs[i]);
                         for (int32_t i = 0; i < n; ++i) {
                             const auto low = static_cast<uint32_t>(pairs[i]);
                             const auto high = static_cast<uint32_t>(pairs[i] >> 32);
                             const uint32_t first = kLittleEndian ? low : high;
                             const uint32_t second = kLittleEndian ? high : low;
                             float a;
                             float b;
                             __builtin_memcpy(&a, &first, sizeof a);
                             __builtin_memcpy(&b, &second, sizeof b);
                             o[i] = a + t[i] * (b - a);
                         }
                     });
}

// The four frames around each position are fetched together.
struct FourFrames {
    float v[4];
};

// Catmull-Rom: passes through every frame, with the slope at each frame that
// of the line between its two neighbours.
static void cubicLoop(const float* __restrict in, uint64_t position, uint64_t step,
                      float* __restrict out, int32_t count)
{
    inPositionChunks(in, position, step, out, count,
                     [](const float* base, const int32_t* frame, const float* t, int32_t n,
                        float* __restrict o) {
                         FourFrames around[kPositionChunk];
                         for (int32_t i = 0; i < n; ++i)
                             __builtin_memcpy(&around[i], base + frame[i] - 1, sizeof around[i]);
                         for (int32_t i = 0; i < n; ++i) {
                             const float a = around[i].v[0];
                             const float b = around[i].v[1];
                             const float c = around[i].v[2];
                             const float d = around[i].v[3];
                             const float c1 = 0.5f * (c - a);
                             const float c2 = a - 2.5f * b + 2.0f * c - 0.5f * d;
                             const float c3 = 0.5f * (d - a) + 1.5f * (b - c);
                             const float u = t[i];
                             o[i] = ((c3 * u + c2) * u + c1) * u + b;
                         }
                     });
}

// Partial sums kept apart in the filter loop, so that it vectorises without
// reordering a sum the compiler may not reorder; `width` is a multiple, as
// the filter pads its rows to. As one vector of eight, so that a path with
// wider registers does not split them across lanes (three times slower with
// 512-bit vectors).
constexpr int32_t kSincLanes = kSincRowMultiple;
typedef float SincLanes __attribute__((vector_size(4 * kSincLanes)));

static void sincLoop(const float* __restrict taps, int32_t phases, int32_t width,
                     int32_t halfTaps, const float* __restrict in, uint64_t position,
                     uint64_t step, float* __restrict out, int32_t count)
{
    for (int32_t i = 0; i < count; ++i, position += step) {
        const float* at = in + static_cast<int64_t>(position >> 32) + 1 - halfTaps;
        // The phase row below the position and the weight of the row above.
        const uint64_t scaled = (position & 0xffffffffu) * static_cast<uint64_t>(phases);
        const auto phase = static_cast<int64_t>(scaled >> 32);
        const float between = static_cast<float>(static_cast<uint32_t>(scaled)) * 0x1p-32f;
        const float* low = taps + phase * width;
        const float* high = low + width;
        SincLanes lanes = {};
        for (int32_t j = 0; j < width; j += kSincLanes) {
            SincLanes l;
            SincLanes h;
            SincLanes x;
            __builtin_memcpy(&l, low + j, sizeof l);
            __builtin_memcpy(&h, high + j, sizeof h);
            __builtin_memcpy(&x, at + j, sizeof x);
            lanes += x * (l + between * (h - l));
        }
        float sum = 0.0f;
        for (int32_t l = 0; l < kSincLanes; ++l)
            sum += lanes[l];
        out[i] = sum;
    }
}
