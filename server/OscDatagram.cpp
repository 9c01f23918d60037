#include "server/OscDatagram.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace dorvu {

namespace {

bool fail(char* problem, size_t problemSize, const char* text)
{
    std::snprintf(problem, problemSize, "%s", text);
    return false;
}

enum class StringCheck { kGood, kUnterminated, kBadPadding };

// Checks the zero-terminated string at `begin` and its padding to the next
// multiple of 4 bytes; on success `next` is the byte after the padding. The
// OSC library finds the end of a string by looking only at the last byte of
// each group of four, so a string whose padding holds anything but zeros
// ends at one place for this check and at another for the library: such a
// datagram could carry type tags that this check never saw.
StringCheck checkPaddedString(const char* begin, const char* end, const char*& next)
{
    const auto* terminator =
        static_cast<const char*>(std::memchr(begin, '\0', static_cast<size_t>(end - begin)));
    if (terminator == nullptr)
        return StringCheck::kUnterminated;
    const size_t length = static_cast<size_t>(terminator - begin);
    const char* padded = begin + ((length + 4) & ~static_cast<size_t>(3));
    // `begin` is 4-aligned within a datagram whose size is a multiple of 4,
    // so the padding never runs past `end`.
    for (const char* p = terminator; p != padded; ++p) {
        if (*p != '\0')
            return StringCheck::kBadPadding;
    }
    next = padded;
    return StringCheck::kGood;
}

} // namespace

bool checkDatagram(const char* data, size_t size, char* problem, size_t problemSize)
{
    if (size % 4 != 0)
        return fail(problem, problemSize, "its size is not a multiple of 4");
    const char* end = data + size;
    const char* tags = nullptr;
    switch (checkPaddedString(data, end, tags)) {
    case StringCheck::kUnterminated:
        return fail(problem, problemSize, "its address is not terminated");
    case StringCheck::kBadPadding:
        return fail(problem, problemSize, "its address is not padded with zeros");
    case StringCheck::kGood:
        break;
    }
    if (tags == end || *tags != ',')
        return fail(problem, problemSize, "it has no type tags");
    const char* arguments = nullptr;
    switch (checkPaddedString(tags, end, arguments)) {
    case StringCheck::kUnterminated:
        return fail(problem, problemSize, "its type tags are not terminated");
    case StringCheck::kBadPadding:
        return fail(problem, problemSize, "its type tags are not padded with zeros");
    case StringCheck::kGood:
        break;
    }
    for (const char* tag = tags + 1; *tag != '\0'; ++tag) {
        if (*tag == 'i' || *tag == 'f' || *tag == 's')
            continue;
        // A console line shows no raw control bytes.
        const auto byte = static_cast<unsigned char>(*tag);
        if (std::isprint(byte))
            std::snprintf(problem, problemSize,
                          "it has an argument of type '%c' (only i, f and s are read)", *tag);
        else
            std::snprintf(problem, problemSize,
                          "it has an argument of type 0x%02X (only i, f and s are read)", byte);
        return false;
    }
    return true;
}

} // namespace dorvu
