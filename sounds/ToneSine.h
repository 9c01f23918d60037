#pragma once

#include <cstdint>

namespace dorvu {

// sines[i] = sin(phases[i]) evaluated in double precision and rounded to
// single precision, bit for bit as float(std::sin(double(phase))) gives it,
// several times faster for the phases a tone produces (|phase| < 2 pi).
void sinesOf(const float* phases, float* sines, int32_t count);

} // namespace dorvu
