#pragma once

#include <cstdint>

#include "spatial/Orientation.h"
#include "spatial/Vec3.h"

namespace dorvu {

// What the speaker gain of one channel depends on; all of it is fixed while
// a block renders, so the renders evaluate it once per block.
struct PanningInput {
    int32_t spatialization = 0;
    const Vec3* directions = nullptr;  // the listener's unit vectors toward its speakers
    // lateralAngle of each of those directions, when the listener keeps them;
    // whoever points `directions` elsewhere points this along or clears it.
    const double* directionAngles = nullptr;
    int32_t speakerCount = 0;
    bool hasListener = false;
    Vec3 listenerPosition;             // the listener's smoothed position
    Vec3 soundPosition;                // the sound's smoothed position
    float distance = 0.0f;             // the sound's distance; negative spreads it
    Orientation orientation;           // the listener's smoothed orientation
};

// Lateral angle of a direction: arccos(|z|), from 0 (front or back) to pi/2
// (fully to the side), negative toward -x.
double lateralAngle(const Vec3& w);

// Gain of output channel `channel` for a sound as seen from its listener, in
// the listener's own frame (its orientation turns the sound's direction):
// the square-root law between two speakers in stereo, the cosine law in quad,
// 1 in the other modes; clamped to 0..1, then moved toward 1 by the fraction
// -distance when the distance is negative. A missing listener, a channel
// without a speaker and a sound on the listener give 0 before that spread.
float speakerGain(const PanningInput& in, int32_t channel);

// speakerGain of channels 0 to channels - 1 into gains[], the direction and
// the angles that all channels share taken once.
void speakerGains(const PanningInput& in, int32_t channels, float* gains);

} // namespace dorvu
