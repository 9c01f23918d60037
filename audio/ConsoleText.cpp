/*
 * Turns text from outside into something one console line can show, using a fixed buffer, with no
 * allocation. Each byte below 0x80 is copied, except controls, which are escaped. Each byte from
 * 0x80 up goes through printableSequence, which accepts only a whole valid UTF-8 sequence for a
 * printable code point. The input is cut at kConsoleTextLimit bytes.
 */
#include "audio/ConsoleText.h"

#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dorvu {

namespace {

// The length of the valid UTF-8 sequence at `s` of a printable character,
// or 0 when the byte there must be escaped.
size_t printableSequence(const unsigned char* s)
{
    const unsigned char lead = s[0];
    size_t length;
    uint32_t code;
    // Lead bytes 0xC0, 0xC1 and those above 0xF4 can only start overlong forms or points past
    // Unicode, so they fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        // The string's NUL is not a continuation byte, so a sequence cut short by the end is
        // refused before anything past it is read.
        if ((s[i] & 0xC0u) != 0x80u)
            return 0;
        code = code << 6 | (s[i] & 0x3Fu);
    }
    // Overlong forms, surrogates, code points past Unicode and the C1
    // controls (which some terminals obey like ESC sequences) are escaped.
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Examples: C2 85 decodes to 0x85, a C1 control, and is escaped. E2 82 AC decodes to 0x20AC
    // and passes with length 3.
    if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF ||
        code <= 0x9F)
        return 0;
    return length;
}

} // namespace

EscapedText consoleText(const char* text)
{
    EscapedText out{};
    if (text == nullptr)
        return out;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    size_t read = 0;
    size_t written = 0;
    while (in[read] != '\0') {
        const unsigned char c = in[read];
        const size_t sequence = c >= 0x80 ? printableSequence(in + read) : 1;
        const size_t taken = sequence == 0 ? 1 : sequence;
        // A multibyte character that would cross the limit is dropped whole. The limit counts
        // input bytes, and each one writes at most 4, so with "..." and the NUL the output fits in
        // text.
        if (read + taken > kConsoleTextLimit) {
            for (int dot = 0; dot < 3; ++dot)
                out.text[written++] = '.';
            break;
        }
        if (c == '\n' || c == '\r' || c == '\t') {
            out.text[written++] = '\\';
            out.text[written++] = c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
        } else if (c < 0x20 || c == 0x7F || sequence == 0) {
            // snprintf writes four characters and a NUL, and the next character overwrites the
            // NUL.
            std::snprintf(out.text + written, 5, "\\x%02x", c);
            written += 4;
        } else {
            for (size_t i = 0; i < taken; ++i)
                out.text[written++] = static_cast<char>(in[read + i]);
        }
        read += taken;
    }
    out.text[written] = '\0';
    return out;
}

void printSystemError(const char* label)
{
    // errno is saved before consoleText and fprintf can change it, then restored for the caller.
    const int error = errno;
    std::fprintf(stderr, "%s: %s\n", consoleText(label).c_str(), std::strerror(error));
    errno = error;
}

} // namespace dorvu
