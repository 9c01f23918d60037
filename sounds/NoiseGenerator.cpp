#include "sounds/NoiseGenerator.h"

namespace dorvu {

void NoiseGenerator::fill(float* out, int32_t count)
{
    // xorshift32, its upper 16 bits.
    uint32_t x = state_;
    for (int32_t i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<float>(static_cast<int32_t>(x >> 16) - 32768);
    }
    state_ = x;
}

} // namespace dorvu
