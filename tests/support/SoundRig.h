#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "server/dorvuDB.h"
#include "spatial/Listener.h"
#include "spatial/SpatialSettings.h"

namespace dorvu::test {

// An object table outside any server, with one listener (handle 1) at the
// origin and sounds that jump to their positions at once (soundfilter 1).
// Sounds added to it render in the given layout.
struct SoundRig {
    static constexpr int32_t kBlockSize = 1024;

    explicit SoundRig(int32_t mode = kModeNone, const std::vector<Vec3>& speakers = {})
        : settings(settingsFor(mode, speakers)), db(kBlockSize, nullptr, nullptr, &settings)
    {
        db.addListener(std::make_unique<Listener>(db.takeListenerHandle(), 0u, &settings));
    }

    // A new sound of `Kind` for the listener, entered in the table, playing.
    template <typename Kind>
    Kind& addPlaying()
    {
        auto owned = std::make_unique<Kind>(&db, 1, &settings);
        Kind& sound = *owned;
        db.addSound(std::move(owned));
        sound.play();
        return sound;
    }

    // Renders one block of every playing sound and returns the mix block.
    const std::vector<int16_t>& mixBlock()
    {
        db.mix();
        return db.mixBuffer;
    }

    static SpatialSettings settingsFor(int32_t mode, const std::vector<Vec3>& speakers)
    {
        SpatialSettings s;
        s.spatialization = mode;
        s.soundfilter = 1.0f;
        s.speakerCount = static_cast<int32_t>(speakers.size());
        for (size_t i = 0; i < speakers.size(); ++i)
            s.speakers[i].position = speakers[i];
        return s;
    }

    SpatialSettings settings;
    dorvuDB db;
};

} // namespace dorvu::test
