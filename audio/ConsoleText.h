#pragma once

#include <cstddef>

namespace dorvu {

// Text that came from outside (a client's names, commands and addresses,
// the search path, file paths built from them) as one console line may show
// it: control characters are escaped ("\n", "\t", "\x1b"), so that a name
// cannot forge a console line or drive the terminal, and the text is cut to
// kConsoleTextLimit bytes, marked by "...". Valid UTF-8 passes unchanged,
// except the C1 controls; any other byte of 0x80 and above is escaped.
constexpr size_t kConsoleTextLimit = 256;

struct EscapedText {
    // Every input byte takes at most 4 ("\xHH"), plus "..." and the end.
    char text[kConsoleTextLimit * 4 + 4];
    const char* c_str() const { return text; }
};

// Allocates nothing, so it may be used anywhere, a pass included.
EscapedText consoleText(const char* text);

// The system error line that perror prints, with `label` (a path) escaped.
void printSystemError(const char* label);

} // namespace dorvu
