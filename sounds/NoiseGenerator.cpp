#include "sounds/NoiseGenerator.h"

namespace dorvu {

NoiseGenerator::NoiseGenerator()
{
    // Each lane starts from its own splitmix64 output, never zero (a zero
    // state would stay zero).
    uint64_t seed = 0x9E3779B97F4A7C15u;
    for (uint32_t& lane : lanes_) {
        seed += 0x9E3779B97F4A7C15u;
        uint64_t z = seed;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        z ^= z >> 31;
        lane = static_cast<uint32_t>(z) | 1u;
    }
}

void NoiseGenerator::fill(float* out, int32_t count)
{
    const SourceKernels& kernels = sourceKernels();
    const int32_t whole = count - count % kNoiseLanes;
    kernels.noise(lanes_, whole, out);
    if (whole == count)
        return;
    // A block that is not a whole number of rounds takes the first values
    // of one more round; the rest of that round is not used.
    float round[kNoiseLanes];
    kernels.noise(lanes_, kNoiseLanes, round);
    for (int32_t i = whole; i < count; ++i)
        out[i] = round[i - whole];
}

} // namespace dorvu
