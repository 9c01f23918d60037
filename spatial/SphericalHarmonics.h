#pragma once

#include <array>

#include "spatial/Vec3.h"

namespace dorvu {

// Third-order ambisonics: 16 channels in ACN order, each spherical harmonic
// normalised so that its mean square over the sphere is 1 (N3D).
constexpr int kAmbisonicOrder = 3;
constexpr int kAmbisonicChannels = (kAmbisonicOrder + 1) * (kAmbisonicOrder + 1);

using AmbisonicGains = std::array<float, kAmbisonicChannels>;

// The 16 harmonics at a unit direction of the listener's frame (-z ahead,
// +x right, +y up): the gains that encode a sound arriving from there.
AmbisonicGains sphericalHarmonics(const Vec3& u);

} // namespace dorvu
