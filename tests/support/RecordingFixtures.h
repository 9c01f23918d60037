#pragma once

// Helpers for tests of recorded files: a scratch working directory, reading
// a written file back with the audio file library, and asking sox about it.
#include <audiofile.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TemporaryWorkingDirectory.h"

namespace dorvu::test {


// What the audio file library reports about a file, and its samples as
// 16-bit values.
struct RecordedFile {
    bool opened = false;
    int fileFormat = 0;  // AF_FILE_AIFF, AF_FILE_AIFFC, ...
    int channels = 0;
    double rate = 0.0;
    int sampleFormat = 0;
    int sampleWidth = 0;
    int64_t frames = 0;
    std::vector<int16_t> samples;
};

inline RecordedFile readRecordedFile(const std::string& path)
{
    RecordedFile file;
    AFfilehandle handle = afOpenFile(path.c_str(), "r", nullptr);
    if (handle == AF_NULL_FILEHANDLE)
        return file;
    file.opened = true;
    file.fileFormat = afGetFileFormat(handle, nullptr);
    file.channels = afGetChannels(handle, AF_DEFAULT_TRACK);
    file.rate = afGetRate(handle, AF_DEFAULT_TRACK);
    afGetSampleFormat(handle, AF_DEFAULT_TRACK, &file.sampleFormat, &file.sampleWidth);
    file.frames = afGetFrameCount(handle, AF_DEFAULT_TRACK);
    if (file.channels == 1 && file.sampleWidth == 16 && file.frames > 0) {
        file.samples.resize(static_cast<size_t>(file.frames));
        const int got = afReadFrames(handle, AF_DEFAULT_TRACK, file.samples.data(),
                                     static_cast<int>(file.frames));
        file.samples.resize(static_cast<size_t>(got > 0 ? got : 0));
    }
    afCloseFile(handle);
    return file;
}

// The first 12 bytes of a file: "FORM", a length and the form type.
inline std::string formType(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char header[12] = {};
    in.read(header, sizeof header);
    return std::string(header + 8, 4);
}

// The output of `sox --i <flag> <path>`, without the final line feed.
inline std::string soxInfo(const std::string& flag, const std::string& path)
{
    const std::string command = "sox --i " + flag + " '" + path + "' 2>&1";
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        ::pclose(pipe);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

inline bool pathExists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

} // namespace dorvu::test
