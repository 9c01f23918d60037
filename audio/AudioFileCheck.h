#pragma once

#include <audiofile.h>

#include <climits>
#include <cstdint>
#include <string>

#include "audio/OpenFiles.h"

namespace dorvu {

// The audio file library (0.3.6) trusts some header fields so far that a
// malformed file can hang it or take the process down: a container length
// far past the chunks the file holds, or a chunk that ends beyond 4 GiB (a
// WAV written as an endless stream), makes the open walk a missing stretch
// for seconds to minutes, an MS ADPCM format with 0 samples per block
// divides by zero when frames are read, a CAF chunk of negative or enormous
// length sends the open round in circles, and a FORM file without its format
// chunk is described from stale memory. These helpers look at the header
// before the library sees the file, and catch what the library throws.

// The most bytes of file data a reader may take per block. A file whose
// frame size and rate would need more is refused instead of being given a
// buffer that large (and the library a read that long).
constexpr int64_t kMaxFileBytesPerBlock = 4 * 1024 * 1024;

// Why the library must not be given the file at `path`, or an empty string
// when nothing is wrong with its header. Entries the check cannot read are
// left to the library, which reports them itself; directories too.
std::string headerProblem(const char* path);

// The outcome of opening a file for reading through the library.
struct OpenedAudioFile {
    AFfilehandle handle = AF_NULL_FILEHANDLE;
    // Set when the header check refused the file or the library threw; empty
    // when the library declined the file itself, and errno then says why.
    std::string problem;
    // The file the handle reads, for the registry of open files.
    FileIdentity identity;
};

// Checks the header, then opens the file with the library.
OpenedAudioFile openAudioFileForReading(const char* path);

// afReadFrames' result when the library threw instead of returning.
constexpr int kLibraryThrew = INT_MIN;

// afReadFrames, returning kLibraryThrew when the library throws. A handle
// whose call threw is in no known state: give it up without closing it.
int readFramesGuarded(AFfilehandle file, void* buffer, int frames);
// afSeekFrame to the first frame; false when it failed or threw.
bool rewindGuarded(AFfilehandle file);
// afCloseFile, ignoring what the library throws.
void closeGuarded(AFfilehandle file);

// True when the library's rate is one a reader can use: a number of Hz from
// 1 up to the largest 32-bit integer (truncated toward zero afterwards).
inline bool usableRate(double rate)
{
    return rate >= 1.0 && rate < 2147483648.0;
}

} // namespace dorvu
