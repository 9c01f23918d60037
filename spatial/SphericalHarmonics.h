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

// The order (0 to 3) of an ACN channel.
constexpr int ambisonicOrderOf(int channel)
{
    return channel < 1 ? 0 : channel < 4 ? 1 : channel < 9 ? 2 : 3;
}

// Per-order weights that concentrate a decoded plane wave's energy toward
// its direction (max-rE): P_n(x) at the largest root x of P_4.
constexpr std::array<double, kAmbisonicOrder + 1> kMaxEnergyWeights = {
    1.0, 0.861136311594053, 0.612333620718676, 0.304746984955280};

} // namespace dorvu
