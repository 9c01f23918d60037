#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "spatial/ClientId.h"
#include "spatial/Orientation.h"
#include "spatial/SpatialSettings.h"
#include "spatial/Vbap.h"
#include "spatial/Vec3.h"

namespace dorvu {

// A client's point of hearing. It glides toward the position the client last
// sent and keeps its own unit directions toward the configured speakers, so
// that each listener's sounds are panned from where that listener stands.
class Listener {
public:
    Listener(int32_t handle, ClientId client, const SpatialSettings* settings);

    void setPosition(float x, float y, float z);
    // Yaw, pitch and roll in degrees: see orientationFromDegrees.
    void setOrientation(float yaw, float pitch, float roll);
    void kill() { killed = 1; }
    int isKilled() const { return killed; }

    // One step of the glide toward `position` and `orientation`, then new
    // speaker directions.
    void updateListener();
    void updateSpeakers();

    const SpatialSettings* settings;
    Vec3 position;
    Vec3 smoothedPosition;
    int32_t handle;
    int32_t killed = 0;
    ClientId client;  // who created it: its sounds' replies go there
    std::array<Vec3, kMaxSpeakers> directions{};
    // lateralAngle of each direction, for the stereo law of every sound.
    std::array<double, kMaxSpeakers> directionAngles{};
    Orientation orientation;          // target orientation, set by "orientation"
    Orientation smoothedOrientation;  // glides toward it on the sphere

    // In mode array: the panning over the speakers as seen from this
    // listener, set up again whenever it moves. Null in the other modes.
    const VbapLayout* arrayLayout() const { return arrayLayout_.get(); }

private:
    void updateArrayLayout();

    std::unique_ptr<VbapLayout> arrayLayout_;
    Vec3 arrayLayoutPosition_;
};

} // namespace dorvu
