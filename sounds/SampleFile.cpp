#include "sounds/SampleFile.h"

namespace dorvu {

SampleFile::SampleFile(SoundContext* db_, int32_t listenerHandle_, const SpatialSettings* settings_,
                       const char*)
    : ASound(db_, listenerHandle_, settings_)
{
}

} // namespace dorvu
