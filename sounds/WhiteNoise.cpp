/*
 * Fills each block with white noise from the pass's shared generator.
 */
#include "sounds/WhiteNoise.h"

#include "sounds/NoiseGenerator.h"

namespace dorvu {

WhiteNoise::WhiteNoise(SoundContext* context, int32_t listenerHandle,
                       const SpatialSettings* settings)
    : ASound(context, listenerHandle, settings)
{
}

bool WhiteNoise::produce(PassContext& context, float* mono)
{
    // No generator in the pass: mono is left unwritten and false returned.
    if (context.noise == nullptr)
        return false;
    context.noise->fill(mono, context.frames);
    return true;
}

} // namespace dorvu
