#pragma once

namespace dorvu {

// Command names of the protocol are compared without regard to ASCII letter
// case (addresses and configuration keys are compared exactly).
inline bool commandIs(const char* received, const char* command)
{
    for (;; ++received, ++command) {
        char a = *received;
        char b = *command;
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
        if (a == '\0')
            return true;
    }
}

} // namespace dorvu
