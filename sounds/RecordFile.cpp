#include "sounds/RecordFile.h"

namespace dorvu {

RecordFile::RecordFile(SoundContext* db_, int32_t listenerHandle_, const SpatialSettings* settings_,
                       const char*)
    : ASound(db_, listenerHandle_, settings_)
{
}

} // namespace dorvu
