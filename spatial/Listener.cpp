/*
 * Follows one client's listener: the smoothed position and orientation glide toward the last
 * values the client sent. From the smoothed position it computes a unit direction and lateral
 * angle toward each configured speaker. In array mode it also keeps a VBAP layout seen from the
 * listener. updateListener smooths first and then recomputes the directions, so the directions
 * always follow smoothedPosition rather than the raw target.
 */
#include "spatial/Listener.h"

#include <cmath>

#include "spatial/SpeakerPanning.h"

namespace dorvu {

Listener::Listener(int32_t handle_, ClientId client_, const SpatialSettings* settings_)
    : settings(settings_), handle(handle_), client(client_)
{
    // The layout is configured here, which also records arrayLayoutPosition_. updateListener
    // compares against that position later.
    if (settings->spatialization == kModeArray) {
        arrayLayout_ = std::make_unique<VbapLayout>();
        updateArrayLayout();
    }
    updateSpeakers();
}

void Listener::setOrientation(float yaw, float pitch, float roll)
{
    orientation = orientationFromDegrees(yaw, pitch, roll);
}

void Listener::setPosition(float x, float y, float z)
{
    position = Vec3{x, y, z};
}

void Listener::updateListener()
{
    smoothToward(smoothedPosition, position, settings->listenerfilter);
    // At rest the orientation is left exactly as it is.
    const Orientation& o = orientation;
    const Orientation& s = smoothedOrientation;
    // Slerp runs only while the two differ. Once they are bit-for-bit equal the smoothed value
    // stays put instead of being renormalised again.
    if (o.w != s.w || o.x != s.x || o.y != s.y || o.z != s.z)
        smoothedOrientation = slerp(smoothedOrientation, orientation, settings->listenerfilter);
    updateSpeakers();
    // Exact comparison: a listener that stays still never reconfigures its panning.
    if (arrayLayout_ && (smoothedPosition.x != arrayLayoutPosition_.x ||
                         smoothedPosition.y != arrayLayoutPosition_.y ||
                         smoothedPosition.z != arrayLayoutPosition_.z))
        updateArrayLayout();
}

// Unit directions in three dimensions toward every speaker; panning in the
// horizontal plane when every speaker stands at one height.
void Listener::updateArrayLayout()
{
    std::array<Vec3, kMaxSpeakers> toSpeakers{};
    const int count = settings->speakerCount;
    bool level = true;
    for (int i = 0; i < count; ++i) {
        const Vec3& speaker = settings->speakers[static_cast<size_t>(i)].position;
        // Every height is compared exactly with speaker 0's. With no speakers, level stays true.
        level = level && speaker.y == settings->speakers[0].position.y;
        const double x = speaker.x - smoothedPosition.x;
        const double y = speaker.y - smoothedPosition.y;
        const double z = speaker.z - smoothedPosition.z;
        // A speaker at the listener's own position gets a zero direction instead of a division by
        // zero.
        const double len = std::sqrt(x * x + y * y + z * z);
        toSpeakers[static_cast<size_t>(i)] =
            len > 0.0 ? Vec3{static_cast<float>(x / len), static_cast<float>(y / len),
                             static_cast<float>(z / len)}
                      : Vec3{};
    }
    arrayLayout_->configure(toSpeakers.data(), count, level);
    arrayLayoutPosition_ = smoothedPosition;
}

void Listener::updateSpeakers()
{
    const int count = settings->speakerCount;
    for (int i = 0; i < count; ++i) {
        const Vec3& speaker = settings->speakers[i].position;
        Vec3 d{speaker.x - smoothedPosition.x, speaker.y - smoothedPosition.y,
               speaker.z - smoothedPosition.z};
        const double x = d.x;
        const double y = d.y;
        const double z = d.z;
        // Example of the two branches, for a speaker offset of (3, 4, 0). With more than four
        // speakers it becomes (0.6, 0.8, 0). With four or fewer its horizontal length is 3, so it
        // becomes (1, 0, 0).
        if (count > 4) {
            const auto len = static_cast<float>(std::sqrt(x * x + y * y + z * z));
            if (len != 0.0f)
                d = Vec3{d.x / len, d.y / len, d.z / len};
        } else {
            // Up to four speakers the directions lie in the horizontal plane;
            // a speaker straight above keeps its unnormalised direction.
            const auto len = static_cast<float>(std::sqrt(x * x + z * z));
            if (len != 0.0f)
                d = Vec3{d.x / len, 0.0f, d.z / len};
        }
        directions[static_cast<size_t>(i)] = d;
        directionAngles[static_cast<size_t>(i)] = lateralAngle(d);
    }
}

} // namespace dorvu
