/*
 * Turns one datagram into one printable console line without allocating. describeDatagram screens
 * the bytes with checkDatagram before the OSC library parses them. It then writes the address and
 * each argument through LineBuffer, which appends to the caller's fixed buffer and drops whatever
 * no longer fits.
 */
#include "server/OscText.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <osc/OscReceivedElements.h>

#include "server/OscDatagram.h"

namespace dorvu {

namespace {

// Appends to a fixed buffer, cutting what does not fit.
class LineBuffer {
public:
    LineBuffer(char* out, size_t size) : out_(out), size_(size)
    {
        if (size_ > 0)
            out_[0] = '\0';
    }

    // vsnprintf returns the length it wanted, so used_ is held at size_ - 1 once text is cut, and
    // every later append returns at once: with size 8 and used 5, "abcd" writes "ab" and used
    // becomes 7.
    void append(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (used_ + 1 >= size_)
            return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(out_ + used_, size_ - used_, format, args);
        va_end(args);
        if (n > 0)
            used_ = std::min(size_ - 1, used_ + static_cast<size_t>(n));
    }

    void quoted(const char* text)
    {
        append("\"");
        for (const char* c = text; *c != '\0'; ++c) {
            const auto byte = static_cast<unsigned char>(*c);
            // A tab becomes \x09 and a quote \x22, so the line stays one line and its quotes stay
            // unambiguous.
            if (byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\')
                append("\\x%02X", byte);
            else
                append("%c", *c);
        }
        append("\"");
    }

private:
    char* out_;
    size_t size_;
    size_t used_ = 0;
};

} // namespace

void describeDatagram(const char* data, size_t size, char* out, size_t outSize)
{
    LineBuffer line(out, outSize);
    if (size == 0) {
        line.append("(an empty datagram)");
        return;
    }
    if (data[0] == '#') {
        line.append("(a bundle of %zu bytes)", size);
        return;
    }
    char problem[96];
    if (!checkDatagram(data, size, problem, sizeof problem)) {
        line.append("(a datagram of %zu bytes that is no valid message: %s)", size, problem);
        return;
    }
    try {
        const osc::ReceivedPacket packet(data, size);
        const osc::ReceivedMessage message(packet);
        line.quoted(message.AddressPattern());
        for (auto arg = message.ArgumentsBegin(); arg != message.ArgumentsEnd(); ++arg) {
            line.append(" ");
            // Only i, f and s reach here, because checkDatagram refuses the rest; %.9g carries
            // enough digits for any float to read back exactly.
            if (arg->IsString())
                line.quoted(arg->AsStringUnchecked());
            else if (arg->IsInt32())
                line.append("%d", static_cast<int>(arg->AsInt32Unchecked()));
            else if (arg->IsFloat())
                line.append("%.9g", static_cast<double>(arg->AsFloatUnchecked()));
        }
    } catch (const osc::Exception& e) {
        // A fresh LineBuffer empties the output, dropping the partly written message.
        line = LineBuffer(out, outSize);
        line.append("(a datagram of %zu bytes that is no valid message: %s)", size, e.what());
    }
}

} // namespace dorvu
