#pragma once

#include <vector>

#include "spatial/Vec3.h"

namespace dorvu::test {

// The usual layouts around a listener at the origin: two speakers in front,
// left and right; four at the corners, clockwise from front left.
inline const std::vector<Vec3> kStereoSpeakers = {{-1, 0, -1}, {1, 0, -1}};
inline const std::vector<Vec3> kQuadSpeakers = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};

} // namespace dorvu::test
