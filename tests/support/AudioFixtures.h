#pragma once

// Helpers that make audio files for tests: files of any type, width and rate
// the audio file library writes, raw byte files, and byte patches that turn
// a good file into a malformed one.
#include <audiofile.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TemporaryWorkingDirectory.h"

namespace dorvu::test {

// How the file is laid out on disk.
struct AudioFileSpec {
    int fileFormat = AF_FILE_WAVE;  // AF_FILE_AIFF, AF_FILE_AIFFC, AF_FILE_NEXTSND, AF_FILE_CAF...
    int channels = 1;
    int sampleFormat = AF_SAMPFMT_TWOSCOMP;
    int sampleWidth = 16;
    double rate = 22050.0;
    int compression = AF_COMPRESSION_NONE;
};

// Writes `frameCount` frames of interleaved samples given in the file's own
// sample format and width (8-bit samples one byte each, 16-bit as int16_t,
// 24-bit in an int32_t, float as float), host byte order. For a compressed
// file the samples are 16-bit two's complement. False when the library
// refused.
inline bool writeAudioFile(const std::string& path, const AudioFileSpec& spec, const void* frames,
                           int frameCount)
{
    AFfilesetup setup = afNewFileSetup();
    afInitFileFormat(setup, spec.fileFormat);
    afInitChannels(setup, AF_DEFAULT_TRACK, spec.channels);
    afInitSampleFormat(setup, AF_DEFAULT_TRACK, spec.sampleFormat, spec.sampleWidth);
    afInitRate(setup, AF_DEFAULT_TRACK, spec.rate);
    if (spec.compression != AF_COMPRESSION_NONE)
        afInitCompression(setup, AF_DEFAULT_TRACK, spec.compression);
    AFfilehandle file = afOpenFile(path.c_str(), "w", setup);
    afFreeFileSetup(setup);
    if (file == AF_NULL_FILEHANDLE)
        return false;
    if (spec.compression != AF_COMPRESSION_NONE)
        afSetVirtualSampleFormat(file, AF_DEFAULT_TRACK, AF_SAMPFMT_TWOSCOMP, 16);
    const int written =
        frameCount > 0 ? afWriteFrames(file, AF_DEFAULT_TRACK, frames, frameCount) : 0;
    afCloseFile(file);
    return written == frameCount;
}

// The same for 16-bit samples in any 16-bit spec (or any compressed one).
inline bool writeAudioFile(const std::string& path, const AudioFileSpec& spec,
                           const std::vector<int16_t>& interleaved)
{
    return writeAudioFile(path, spec, interleaved.data(),
                          static_cast<int>(interleaved.size()) / spec.channels);
}

inline std::vector<unsigned char> readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A headerless file of 16-bit samples in host byte order, and as many extra
// bytes from `tail` as given (half a sample, say).
inline void writeRawFile(const std::string& path, const std::vector<int16_t>& samples,
                         const std::vector<unsigned char>& tail = {})
{
    std::vector<unsigned char> bytes(samples.size() * 2);
    if (!samples.empty())
        std::memcpy(bytes.data(), samples.data(), bytes.size());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    writeFileBytes(path, bytes);
}

inline void patchLittle16(std::vector<unsigned char>& bytes, size_t at, uint32_t value)
{
    bytes.at(at) = static_cast<unsigned char>(value);
    bytes.at(at + 1) = static_cast<unsigned char>(value >> 8);
}

inline void patchLittle32(std::vector<unsigned char>& bytes, size_t at, uint32_t value)
{
    patchLittle16(bytes, at, value & 0xFFFF);
    patchLittle16(bytes, at + 2, value >> 16);
}

inline void patchBig32(std::vector<unsigned char>& bytes, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// Offset of the first chunk with this four-character id in a RIFF, FORM or
// CAF file (searched as bytes from offset 8), or 0 when there is none.
inline size_t chunkOffset(const std::vector<unsigned char>& bytes, const char* id)
{
    for (size_t at = 8; at + 4 <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, id, 4) == 0)
            return at;
    }
    return 0;
}


// The console lines of the server, without the diagnostics that the audio
// file library prints on its own.
inline std::vector<std::string> serverLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Audio File Library:", 0) != 0 &&
            line.rfind("ERROR: audio file library: ", 0) != 0)
            lines.push_back(line);
    }
    return lines;
}

} // namespace dorvu::test
