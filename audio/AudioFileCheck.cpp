#include "audio/AudioFileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

namespace dorvu {

namespace {

// How far a declared container may run past the last chunk the file holds.
// The library walks such a stretch a few bytes at a time (about 0.2 s per
// MiB); a file cut short after its header was written stays well inside.
constexpr int64_t kMaxContainerOverrun = 64 * 1024;
// The furthest a chunk of a RIFF or FORM container may end.
constexpr int64_t kMaxContainerOffset = 0xFFFFFFFFLL;
// Chunks looked at before the walk gives up and lets the file through: the
// library's own walk over chunks that are really there is bounded by the
// file's size.
constexpr int kMaxChunks = 100000;
// The furthest a CAF chunk may reach: far beyond any audio file, well within
// what a seek can reach.
constexpr int64_t kMaxCafOffset = int64_t{1} << 40;
// WAVE format tag of Microsoft ADPCM.
constexpr uint16_t kWaveFormatMsAdpcm = 2;

class HeaderReader {
public:
    explicit HeaderReader(const char* path)
        : fd_(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~HeaderReader()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HeaderReader(const HeaderReader&) = delete;
    HeaderReader& operator=(const HeaderReader&) = delete;

    bool opened() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Reads exactly `count` bytes at `offset`; false when the file ends first.
    bool read(int64_t offset, unsigned char* out, size_t count) const
    {
        size_t done = 0;
        while (done < count) {
            const ssize_t got =
                ::pread(fd_, out + done, count - done, offset + static_cast<int64_t>(done));
            if (got <= 0)
                return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

private:
    int fd_;
};

uint32_t read32(const unsigned char* b, bool bigEndian)
{
    if (bigEndian)
        return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
               static_cast<uint32_t>(b[2]) << 8 | b[3];
    return static_cast<uint32_t>(b[3]) << 24 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[1]) << 8 | b[0];
}

uint16_t read16(const unsigned char* b, bool bigEndian)
{
    return static_cast<uint16_t>(bigEndian ? b[0] << 8 | b[1] : b[1] << 8 | b[0]);
}

// The WAVE format chunk whose body starts at `body`: MS ADPCM needs at least
// one sample per block (the library divides by it).
std::string waveFormatProblem(const HeaderReader& file, int64_t body, uint32_t length,
                              bool bigEndian)
{
    unsigned char fmt[20];
    if (length < sizeof fmt || !file.read(body, fmt, sizeof fmt))
        return {};
    if (read16(fmt, bigEndian) == kWaveFormatMsAdpcm && read16(fmt + 18, bigEndian) == 0)
        return "it declares MS ADPCM with 0 samples per block";
    return {};
}

// The chunk that describes the audio of a FORM file. The library opens a
// FORM without it and takes channels, width and rate from whatever its
// memory last held, often the previous file's.
const char* requiredFormChunk(const unsigned char* header)
{
    if (std::memcmp(header + 8, "AIFF", 4) == 0 || std::memcmp(header + 8, "AIFC", 4) == 0)
        return "COMM";
    if (std::memcmp(header + 8, "8SVX", 4) == 0)
        return "VHDR";
    return nullptr;
}

// Walks the chunks of a RIFF or FORM container the way a reader does and
// measures how far the declared length runs past the last chunk the file
// holds.
std::string containerProblem(const HeaderReader& file, const unsigned char* header, bool bigEndian,
                             bool isWave)
{
    const char* required = isWave ? nullptr : requiredFormChunk(header);
    bool sawRequired = false;
    // The library reads a second MARK chunk over the first and loses what
    // the first took (about 680 bytes a load, without bound); a second COMM
    // is refused with it, as no reader can tell which one holds.
    bool sawComm = false;
    bool sawMark = false;
    const int64_t declaredEnd = 8 + static_cast<int64_t>(read32(header + 4, bigEndian));
    int64_t position = 12;
    for (int chunk = 0; position < declaredEnd; ++chunk) {
        if (chunk == kMaxChunks)
            return {};
        unsigned char chunkHeader[8];
        if (!file.read(position, chunkHeader, sizeof chunkHeader))
            break;
        const uint32_t length = read32(chunkHeader + 4, bigEndian);
        if (isWave && std::memcmp(chunkHeader, "fmt ", 4) == 0) {
            std::string problem = waveFormatProblem(file, position + 8, length, bigEndian);
            if (!problem.empty())
                return problem;
        }
        if (required != nullptr && std::memcmp(chunkHeader, required, 4) == 0)
            sawRequired = true;
        for (auto [id, seen] : {std::pair<const char*, bool*>{"COMM", &sawComm},
                                std::pair<const char*, bool*>{"MARK", &sawMark}}) {
            if (isWave || std::memcmp(chunkHeader, id, 4) != 0)
                continue;
            if (*seen)
                return std::string("it has more than one ") + id + " chunk";
            *seen = true;
        }
        position += 8 + static_cast<int64_t>(length) + (length & 1);
        // The library keeps its place in 32 bits: past 4 GiB it wraps round
        // to the start of the file and walks the container again, slowly.
        if (position > kMaxContainerOffset) {
            char text[96];
            std::snprintf(text, sizeof text, "its %.4s chunk ends beyond 4 GiB",
                          reinterpret_cast<const char*>(chunkHeader));
            return text;
        }
    }
    char text[96];
    if (declaredEnd - position > kMaxContainerOverrun) {
        std::snprintf(text, sizeof text, "its %.4s length runs %lld bytes past its last chunk",
                      reinterpret_cast<const char*>(header),
                      static_cast<long long>(declaredEnd - position));
        return text;
    }
    if (required != nullptr && !sawRequired) {
        std::snprintf(text, sizeof text, "it has no %s chunk", required);
        return text;
    }
    return {};
}

// Walks the chunks of a CAF file. The library follows a negative chunk
// length backwards, and a length past what a file can hold makes its seek
// fail and re-read the same bytes: either way its open never ends. Only the
// data chunk may give -1, for "to the end of the file".
std::string cafProblem(const HeaderReader& file, int64_t fileSize)
{
    int64_t position = 8;
    for (int chunk = 0; chunk < kMaxChunks && position + 12 <= fileSize; ++chunk) {
        unsigned char chunkHeader[12];
        if (!file.read(position, chunkHeader, sizeof chunkHeader))
            break;
        const uint64_t length = static_cast<uint64_t>(read32(chunkHeader + 4, true)) << 32 |
                                read32(chunkHeader + 8, true);
        const bool isData = std::memcmp(chunkHeader, "data", 4) == 0;
        if (isData && length == ~uint64_t{0})
            return {};
        if (length > static_cast<uint64_t>(kMaxCafOffset - position - 12)) {
            char text[96];
            std::snprintf(text, sizeof text, "its %.4s chunk declares a length of %lld bytes",
                          reinterpret_cast<const char*>(chunkHeader),
                          static_cast<long long>(length));
            return text;
        }
        position += 12 + static_cast<int64_t>(length);
    }
    return {};
}

} // namespace

std::string headerProblem(const char* path)
{
    const HeaderReader file(path);
    if (!file.opened())
        return {};
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0 || S_ISDIR(status.st_mode))
        return {};
    // A pipe or a device could block the library's open or never end.
    if (!S_ISREG(status.st_mode))
        return "it is not a regular file";
    unsigned char header[12];
    if (!file.read(0, header, sizeof header))
        return {};
    const bool riff = std::memcmp(header, "RIFF", 4) == 0;
    const bool rifx = std::memcmp(header, "RIFX", 4) == 0;
    if ((riff || rifx) && std::memcmp(header + 8, "WAVE", 4) == 0)
        return containerProblem(file, header, rifx, true);
    if (std::memcmp(header, "FORM", 4) == 0)
        return containerProblem(file, header, true, false);
    if (std::memcmp(header, "caff", 4) == 0)
        return cafProblem(file, static_cast<int64_t>(status.st_size));
    return {};
}

OpenedAudioFile openAudioFileForReading(const char* path)
{
    OpenedAudioFile opened;
    opened.problem = headerProblem(path);
    if (!opened.problem.empty())
        return opened;
    errno = 0;
    try {
        opened.handle = afOpenFile(path, "r", nullptr);
    } catch (const std::exception& e) {
        opened.problem = std::string("the audio file library failed: ") + e.what();
        return opened;
    } catch (...) {
        opened.problem = "the audio file library failed";
        return opened;
    }
    // The library declines a file of no type it knows without a system
    // error; the error line that follows must not then say "Success".
    if (opened.handle == AF_NULL_FILEHANDLE && errno == 0)
        errno = EINVAL;
    if (opened.handle != AF_NULL_FILEHANDLE) {
        const int error = errno;
        opened.identity = identityOfPath(path);
        errno = error;
    }
    return opened;
}

int readFramesGuarded(AFfilehandle file, void* buffer, int frames)
{
    try {
        return afReadFrames(file, AF_DEFAULT_TRACK, buffer, frames);
    } catch (...) {
        return kLibraryThrew;
    }
}

bool rewindGuarded(AFfilehandle file)
{
    try {
        return afSeekFrame(file, AF_DEFAULT_TRACK, 0) == 0;
    } catch (...) {
        return false;
    }
}

void closeGuarded(AFfilehandle file)
{
    try {
        afCloseFile(file);
    } catch (...) {
    }
}

} // namespace dorvu
