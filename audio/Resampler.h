#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace dorvu {

// How a file at another rate than the output is read.
enum class ResamplerKind {
    none,    // the nearest earlier file frame, restarted at every block
    linear,  // a straight line between the two neighbouring frames
    cubic,   // a Catmull-Rom curve through the four neighbouring frames
    sinc,    // a band-limited, Kaiser-windowed sinc
};

// "none", "linear", "cubic" or "sinc"; false for any other word.
bool parseResamplerKind(const char* word, ResamplerKind& kind);
const char* resamplerName(ResamplerKind kind);

// Positions in the input are fixed-point numbers of frames with 32 bits of
// fraction: exact to a quarter of a nanoframe, and stepping by the ratio of
// two rates never drifts by more than one such unit per output frame.
constexpr int kFractionBits = 32;
constexpr uint64_t kFractionOne = uint64_t{1} << kFractionBits;

// The step between output frames for a file at `fileRate` played at
// `outputRate`.
inline uint64_t resampleStep(int32_t fileRate, int32_t outputRate)
{
    return (static_cast<uint64_t>(fileRate) << kFractionBits) / static_cast<uint64_t>(outputRate);
}

// The band-limiting filter of the sinc resampler for one ratio of rates,
// tabulated at kPhases fractional positions (with one more row, so that a
// position between two rows interpolates between them). Its cutoff follows
// the lower of the two rates, and its stopband begins at the output's
// Nyquist frequency when the file is faster, so what would alias is at least
// about 70 dB down.
class SincFilter {
public:
    static constexpr int kPhases = 256;
    // Half the taps at equal rates; a faster file widens the filter in
    // proportion, to keep the transition band as narrow at the output rate.
    static constexpr int kHalfTapsAtUnity = 32;

    SincFilter(int32_t fileRate, int32_t outputRate);

    // Taps on each side of the position: the filter reads frames from
    // floor(position) - halfTaps + 1 to floor(position) + halfTaps.
    int32_t halfTaps() const { return halfTaps_; }
    // The taps for row `phase` (0..kPhases), 2 halfTaps of them.
    const float* row(int32_t phase) const { return &taps_[static_cast<size_t>(phase) * width_]; }
    int32_t width() const { return width_; }
    int32_t fileRate() const { return fileRate_; }
    int32_t outputRate() const { return outputRate_; }

private:
    int32_t fileRate_;
    int32_t outputRate_;
    int32_t halfTaps_;
    int32_t width_;
    std::vector<float> taps_;
};

// Frames a resampler reads before floor(position) and after it (the frame at
// floor(position) itself not counted).
int32_t framesBefore(ResamplerKind kind, const SincFilter* filter);
int32_t framesAfter(ResamplerKind kind, const SincFilter* filter);

// The input position after `count` output frames from `position`.
inline uint64_t positionAfter(uint64_t position, uint64_t step, int32_t count)
{
    return position + step * static_cast<uint64_t>(count);
}

} // namespace dorvu
