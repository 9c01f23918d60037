#include "spatial/Listener.h"

#include <cmath>

namespace dorvu {

Listener::Listener(int32_t handle_, ClientId client_, const SpatialSettings* settings_)
    : settings(settings_), handle(handle_), client(client_)
{
    updateSpeakers();
}

void Listener::setPosition(float x, float y, float z)
{
    position = Vec3{x, y, z};
}

void Listener::updateListener()
{
    smoothToward(smoothedPosition, position, settings->listenerfilter);
    updateSpeakers();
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
    }
}

} // namespace dorvu
