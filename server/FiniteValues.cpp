/*
 * Checks the values in order. At the first value that is not finite it prints one warning naming
 * the object (with its handle when the handle is non-negative) and the command, then returns
 * false. An empty list returns true.
 */
#include "server/FiniteValues.h"

#include <cmath>
#include <cstdio>

namespace dorvu {

bool finiteOrRefused(const char* object, int32_t handle, const char* command,
                     std::initializer_list<float> values)
{
    for (const float value : values) {
        if (std::isfinite(value))
            continue;
        char who[48];
        if (handle >= 0)
            std::snprintf(who, sizeof who, "%s %d", object, handle);
        else
            std::snprintf(who, sizeof who, "%s", object);
        std::printf("WARNING: %s refused \"%s\": a value is not finite; it keeps its last "
                    "values\n",
                    who, command);
        return false;
    }
    return true;
}

} // namespace dorvu
