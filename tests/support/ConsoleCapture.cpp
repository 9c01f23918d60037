/*
 * Sends standard output and standard error into temporary files while a capture lives, and puts
 * the saved descriptors back when it ends. Each stdio stream is flushed before redirecting,
 * reading or restoring, so buffered text lands in the right place.
 */
#include "tests/support/ConsoleCapture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace dorvu::test {

ConsoleCapture::ConsoleCapture() : out_(redirect(STDOUT_FILENO)), err_(redirect(STDERR_FILENO)) {}

ConsoleCapture::~ConsoleCapture()
{
    restore(out_);
    restore(err_);
}

ConsoleCapture::Stream ConsoleCapture::redirect(int fd)
{
    std::fflush(fd == STDOUT_FILENO ? stdout : stderr);
    // The file is unlinked at once, so it disappears when its last descriptor closes.
    char name[] = "/tmp/dorvu-console-XXXXXX";
    Stream s{fd, ::dup(fd), ::mkstemp(name)};
    ::unlink(name);
    ::dup2(s.file, fd);
    return s;
}

void ConsoleCapture::restore(Stream& s)
{
    std::fflush(s.fd == STDOUT_FILENO ? stdout : stderr);
    ::dup2(s.saved, s.fd);
    ::close(s.saved);
    ::close(s.file);
}

std::string ConsoleCapture::contents(const Stream& s)
{
    std::fflush(s.fd == STDOUT_FILENO ? stdout : stderr);
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    ssize_t n;
    // pread from a separate offset leaves the file position untouched, so later output still
    // appends and contents can be read repeatedly.
    while ((n = ::pread(s.file, buffer, sizeof buffer, offset)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    return text;
}

std::string ConsoleCapture::out()
{
    return contents(out_);
}

std::string ConsoleCapture::err()
{
    return contents(err_);
}

} // namespace dorvu::test
