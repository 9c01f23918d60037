// Loads one audio file many times and reports the resident memory before
// and after: once straight through the audio file library, once the way the
// server loads sample files (the header check first). The fuzz corpus holds
// an AIFF file with two MARK chunks, on which the library loses about 680
// bytes a load; through the server's path the resident memory stays flat.
//
//   library_leak_check FILE [LOADS] [SKIP]
//
// SKIP bytes are dropped from the front of FILE first (corpus files of the
// sample fuzzer start with one byte of options).
#include <audiofile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/AudioFileCheck.h"
#include "audio/AudioFileMessages.h"

namespace {

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

template <typename Load>
void measure(const char* how, int loads, Load load)
{
    for (int i = 0; i < 100; ++i)  // the library's first allocations
        load();
    const long before = residentKilobytes();
    for (int i = 0; i < loads; ++i)
        load();
    const long after = residentKilobytes();
    std::printf("%-32s %6d loads: resident %ld kB -> %ld kB (%+ld kB, %.0f bytes a load)\n", how,
                loads, before, after, after - before,
                1024.0 * static_cast<double>(after - before) / loads);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [LOADS] [SKIP]\n", argv[0]);
        return 2;
    }
    const int loads = argc > 2 ? std::atoi(argv[2]) : 20000;
    const long skip = argc > 3 ? std::atol(argv[3]) : 0;
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.eof() && !in.good()) {
        std::perror(argv[1]);
        return 1;
    }
    const long dropped = std::min<long>(skip, static_cast<long>(bytes.size()));
    bytes.erase(bytes.begin(), bytes.begin() + dropped);
    char path[] = "/tmp/dorvu-leak-check-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::perror("temporary file");
        return 1;
    }
    close(fd);

    // Quiet: the library's messages would fill the console.
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
    (void)quiet;
    dorvu::AudioFileMessages messages(path);
    measure("the library alone", loads, [&] {
        AFfilehandle file = afOpenFile(path, "r", nullptr);
        if (file != AF_NULL_FILEHANDLE)
            afCloseFile(file);
    });
    measure("the server's sample file path", loads, [&] {
        const dorvu::AudioFileMessageScope scope(messages);
        const dorvu::OpenedAudioFile opened = dorvu::openAudioFileForReading(path);
        if (opened.handle != AF_NULL_FILEHANDLE)
            dorvu::closeGuarded(opened.handle);
    });
    std::remove(path);
    return 0;
}
