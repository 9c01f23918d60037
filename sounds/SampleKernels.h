#pragma once

#include <cstdint>

#include "audio/SincRows.h"
#include "spatial/KernelPath.h"

namespace dorvu {

// (Declared only: each instruction set's file includes this header, and must
// instantiate nothing of the library with its wide instructions.)
enum class ResamplerKind;
class SincFilter;

// The loops of the sample-file path, compiled once per instruction set.
// Every path gives exactly the same values (no fused multiply-add), so a
// session sounds the same on every processor.
struct SampleKernels {
    // out[k] = frames[k * stride] for k < count: one channel of interleaved
    // 16-bit frames (`frames` at that channel's first sample) as floats.
    void (*pickChannel)(const int16_t* frames, int32_t stride, int64_t count, float* out);
    // out[k] = (frames[k * channels] + ... + frames[k * channels + channels - 1]) * share,
    // the sum taken in channel order.
    void (*mixChannels)(const int16_t* frames, int32_t channels, float share, int64_t count,
                        float* out);
    // Value i is `in` read at the fixed-point frame position + i step (32 bits
    // of fraction): a straight line between the two neighbouring frames, a
    // Catmull-Rom curve through the four around it.
    void (*linear)(const float* in, uint64_t position, uint64_t step, float* out, int32_t count);
    void (*cubic)(const float* in, uint64_t position, uint64_t step, float* out, int32_t count);
    // The windowed sinc: `taps` holds phases + 1 rows of `width` taps, the
    // first of them applying to the frame halfTaps - 1 before the position.
    void (*sinc)(const float* taps, int32_t phases, int32_t width, int32_t halfTaps,
                 const float* in, uint64_t position, uint64_t step, float* out, int32_t count);
};

const SampleKernels& sampleKernelsFor(KernelPath path);

inline const SampleKernels& sampleKernels()
{
    static const SampleKernels& chosen = sampleKernelsFor(activeKernelPath());
    return chosen;
}

// Writes `count` output values of `kind` (linear, cubic, or sinc with its
// filter): value i is the input read at `position` + i `step`. `input`
// points at the frame of position 0; the frames from framesBefore() ahead of
// the first position to framesAfter() beyond the last must be readable.
void resample(const SampleKernels& kernels, ResamplerKind kind, const SincFilter* filter,
              const float* input, uint64_t position, uint64_t step, float* out, int32_t count);

} // namespace dorvu
