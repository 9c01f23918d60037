#pragma once

#include <string>

namespace dorvu::test {

// Captures what the code under test prints on standard output and standard
// error while the capture lives (file descriptors 1 and 2 are redirected).
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Everything printed so far.
    std::string out();
    std::string err();

private:
    struct Stream {
        int fd;
        int saved;
        int file;
    };
    static Stream redirect(int fd);
    static void restore(Stream& s);
    static std::string contents(const Stream& s);

    Stream out_;
    Stream err_;
};

// What `action` printed on each stream. Assertions belong after the call:
// inside a capture their failure messages would be captured too.
struct ConsoleText {
    std::string out;
    std::string err;
};
template <typename Action>
ConsoleText captureConsole(Action&& action)
{
    ConsoleCapture console;
    action();
    return {console.out(), console.err()};
}

} // namespace dorvu::test
