#include "server/OscDatagram.h"

#include <cstdio>
#include <cstring>

namespace dorvu {

namespace {

const char* findTerminator(const char* begin, const char* end)
{
    return static_cast<const char*>(std::memchr(begin, '\0', static_cast<size_t>(end - begin)));
}

bool fail(char* problem, size_t problemSize, const char* text)
{
    std::snprintf(problem, problemSize, "%s", text);
    return false;
}

} // namespace

bool checkDatagram(const char* data, size_t size, char* problem, size_t problemSize)
{
    if (size % 4 != 0)
        return fail(problem, problemSize, "its size is not a multiple of 4");
    const char* end = data + size;
    const char* addressEnd = findTerminator(data, end);
    if (addressEnd == nullptr)
        return fail(problem, problemSize, "its address is not terminated");
    const size_t tagsOffset = (static_cast<size_t>(addressEnd - data) + 4) & ~static_cast<size_t>(3);
    if (tagsOffset >= size || data[tagsOffset] != ',')
        return fail(problem, problemSize, "it has no type tags");
    const char* tags = data + tagsOffset + 1;
    const char* tagsEnd = findTerminator(tags, end);
    if (tagsEnd == nullptr)
        return fail(problem, problemSize, "its type tags are not terminated");
    for (const char* tag = tags; tag != tagsEnd; ++tag) {
        if (*tag != 'i' && *tag != 'f' && *tag != 's') {
            std::snprintf(problem, problemSize,
                          "it has an argument of type '%c' (only i, f and s are read)", *tag);
            return false;
        }
    }
    return true;
}

} // namespace dorvu
