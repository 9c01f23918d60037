/*
 * Checks an OSC bundle completely before the OSC library walks it, and reads the time tag of a
 * bundle that passed. checkBundle tests the overall size, then checkBundleAt walks the elements
 * after the 16-byte head, reading each big-endian size. It recurses when an element's content
 * begins with "#" and hands anything else to checkDatagram. One ElementPath, shared by every
 * level, holds the position of the element being checked, so the first failure is reported as a
 * dotted path and checking stops there.
 */
#include "server/OscBundle.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "server/OscDatagram.h"

namespace dorvu {

namespace {

constexpr char kBundleHead[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
constexpr size_t kHeadAndTimeTag = 16;

uint32_t bigEndian32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // Most significant byte first, as OSC stores integers: 00 00 01 04 gives 260.
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// Where an element sits, for the console line: "3" at the top, "3.2" for
// the second element of the bundle that is element 3.
struct ElementPath {
    // numbers[i] is the 1-based element number at level i; checkBundleAt refuses to go deeper than
    // kDeepestBundle, so depth stays a valid index.
    int numbers[kDeepestBundle] = {};
    int depth = 0;

    // Numbers {3, 2} at depth 2 are written as "3.2"; once the buffer is full the loop stops, and
    // snprintf has already cut the text.
    void write(char* out, size_t outSize) const
    {
        size_t used = 0;
        for (int i = 0; i < depth && used < outSize; ++i) {
            const int n = std::snprintf(out + used, outSize - used, i == 0 ? "%d" : ".%d",
                                        numbers[i]);
            if (n < 0)
                return;
            used += static_cast<size_t>(n);
        }
    }
};

// Returns false so that callers can return its result; path 2.1 with ": its address is not
// terminated" gives "element 2.1: its address is not terminated".
bool failAt(const ElementPath& path, const char* what, char* problem, size_t problemSize)
{
    char where[64] = "";
    path.write(where, sizeof where);
    std::snprintf(problem, problemSize, "element %s%s", where, what);
    return false;
}

bool checkBundleAt(const char* data, size_t size, ElementPath& path, char* problem,
                   size_t problemSize)
{
    if (path.depth >= kDeepestBundle) {
        std::snprintf(problem, problemSize, "its bundles nest deeper than %d", kDeepestBundle);
        return false;
    }
    if (size < sizeof kBundleHead || std::memcmp(data, kBundleHead, sizeof kBundleHead) != 0) {
        // The outermost bundle is the whole datagram, so its problem names no element.
        if (path.depth == 0) {
            std::snprintf(problem, problemSize, "it begins with \"#\" but is not a bundle");
            return false;
        }
        return failAt(path, " begins with \"#\" but is not a bundle", problem, problemSize);
    }
    if (size < kHeadAndTimeTag) {
        if (path.depth == 0) {
            std::snprintf(problem, problemSize, "it ends inside its time tag");
            return false;
        }
        return failAt(path, " ends inside its time tag", problem, problemSize);
    }
    const char* end = data + size;
    const char* at = data + kHeadAndTimeTag;
    int number = 0;
    // Each step advances by 4 plus a size that is a multiple of 4 and lies within what remains, so
    // `at` lands exactly on `end`; a bundle of only 16 bytes holds no elements and passes.
    while (at != end) {
        // The number is stored before depth rises, so failAt names this element; depth falls again
        // only after the element passed.
        path.numbers[path.depth] = ++number;
        ++path.depth;
        char what[96];
        // The size is read as the OSC library reads it: a signed int32.
        if (end - at < 4)
            return failAt(path, " ends inside its size", problem, problemSize);
        // A size above 0x7FFFFFFF turns negative here and is refused below.
        const auto elementSize = static_cast<int32_t>(bigEndian32(at));
        at += 4;
        if (elementSize <= 0 || elementSize % 4 != 0) {
            std::snprintf(what, sizeof what, " has a size of %d bytes, not a positive multiple of 4",
                          elementSize);
            return failAt(path, what, problem, problemSize);
        }
        if (static_cast<size_t>(elementSize) > static_cast<size_t>(end - at)) {
            std::snprintf(what, sizeof what,
                          " claims %d bytes, past the end of the bundle that holds it",
                          elementSize);
            return failAt(path, what, problem, problemSize);
        }
        const auto contentSize = static_cast<size_t>(elementSize);
        // A nested bundle is checked with the path already one level deeper, so its own elements
        // are numbered beneath this one.
        if (*at == '#') {
            if (!checkBundleAt(at, contentSize, path, problem, problemSize))
                return false;
        } else if (!checkDatagram(at, contentSize, what, sizeof what)) {
            char message[128];
            std::snprintf(message, sizeof message, ": %s", what);
            return failAt(path, message, problem, problemSize);
        }
        at += contentSize;
        --path.depth;
    }
    return true;
}

} // namespace

bool checkBundle(const char* data, size_t size, char* problem, size_t problemSize)
{
    if (size % 4 != 0) {
        std::snprintf(problem, problemSize, "its size is not a multiple of 4");
        return false;
    }
    ElementPath path;
    return checkBundleAt(data, size, path, problem, problemSize);
}

// Reads the 64-bit tag after the head, high word first; only a bundle that passed checkBundle is
// sure to hold all eight bytes.
NtpTime bundleTimeTag(const char* bundle)
{
    const char* tag = bundle + sizeof kBundleHead;
    return (static_cast<NtpTime>(bigEndian32(tag)) << 32) | bigEndian32(tag + 4);
}

} // namespace dorvu
