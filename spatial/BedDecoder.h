#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "spatial/Vec3.h"

namespace dorvu {

// Both ears' responses at points spread over the whole sphere: what a
// binaural decoder of the ambisonic bed is made from.
struct SphereSamples {
    size_t taps = 0;
    std::vector<Vec3> directions;  // unit directions of the listener's frame
    std::vector<double> shares;    // each point's share of the sphere (they sum to 1)
    std::vector<float> responses;  // [point][ear][tap]
};

// The binaural decoder of a third-order bed: for each ambisonic channel and
// ear (0 left, 1 right) a filter of `taps` taps, laid out [channel][ear][tap].
// Below a crossover it is the projection of the responses on the harmonics,
// which keeps their phase and so the interaural delay. Above it a response's
// phase varies with direction faster than third order can follow, and a
// projection would cancel most of its level; there the decoder matches
// only the magnitudes (each frequency taking the phase the decoder gives one
// step below), so that a sound in the bed keeps the set's spectrum and
// level differences.
std::vector<float> designBedDecoder(const SphereSamples& samples, int32_t sampleRate);

} // namespace dorvu
