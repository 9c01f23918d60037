#include "server/ConfigFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dorvu {

namespace {

// Lines are read 511 characters at a time: a longer line goes on as a
// further line.
constexpr int kLineBufferSize = 512;
// The most memory the sample cache may take, in MiB (1 TiB).
constexpr int32_t kMaxSampleCacheMiB = 1 << 20;

struct ModeWord {
    const char* word;
    int32_t mode;
};

constexpr ModeWord kModeWords[] = {
    {"mono", kModeNone},     {"none", kModeNone}, {"binaural", kModeBinaural},
    {"stereo", kModeStereo}, {"quad", kModeQuad}, {"ambisonic", kModeQuad},
    {"vbap", kModeVbap},     {"hrtf", kModeHrtf}, {"array", kModeArray},
};

class ConfigReader {
public:
    ConfigReader(const std::string& path, ServerSettings& settings)
        : path_(path), settings_(settings)
    {
    }

    // Acts on one line; lines whose first word is no key, or whose values are
    // not all readable, change nothing.
    void readLine(const char* line)
    {
        ++lineNumber_;
        char key[32];
        int consumed = 0;
        if (std::sscanf(line, "%31s%n", key, &consumed) != 1)
            return;
        const char* values = line + consumed;
        if (std::strcmp(key, "speaker") == 0)
            readSpeaker(values);
        else if (std::strcmp(key, "spatialization") == 0)
            readMode(values);
        else if (std::strcmp(key, "srate") == 0)
            readWhole(values, "srate", kLowestRate, 1000000, settings_.srate);
        else if (std::strcmp(key, "udpport") == 0)
            readWhole(values, "udpport", 1, 65534, settings_.udpport);
        else if (std::strcmp(key, "listenerfilter") == 0)
            readFilter(values, "listenerfilter", settings_.listenerfilter);
        else if (std::strcmp(key, "soundfilter") == 0)
            readFilter(values, "soundfilter", settings_.soundfilter);
        else if (std::strcmp(key, "outputfile") == 0)
            readWord(values, settings_.outputfile);
        else if (std::strcmp(key, "hrtf") == 0)
            readWord(values, settings_.hrtf);
        else if (std::strcmp(key, "inputfile") == 0)
            readWord(values, settings_.inputfile);
        else if (std::strcmp(key, "realtime") == 0)
            readFlag(values, "realtime", settings_.realtime);
        else if (std::strcmp(key, "messagesperpass") == 0)
            readWhole(values, "messagesperpass", 0, 0x7fffffff, settings_.messagesperpass);
        else if (std::strcmp(key, "heldbundles") == 0)
            readWhole(values, "heldbundles", 0, 65536, settings_.heldbundles);
        else if (std::strcmp(key, "journal") == 0)
            readWord(values, settings_.journal);
        else if (std::strcmp(key, "journalinput") == 0)
            readFlag(values, "journalinput", settings_.journalinput);
        else if (std::strcmp(key, "replay") == 0)
            readWord(values, settings_.replay);
        else if (std::strcmp(key, "samplecache") == 0)
            readWhole(values, "samplecache", 0, kMaxSampleCacheMiB, settings_.samplecache);
        else if (std::strcmp(key, "resampler") == 0)
            readResampler(values);
    }

    // A line longer than the buffer takes: none of it is applied, lest its
    // tail act as a line of its own (a long comment ending in "srate 8000").
    void skipLongLine()
    {
        ++lineNumber_;
        warn("it is longer than %d characters", kLineBufferSize - 1);
    }

    // The last file that names speakers defines the speaker list.
    void finish()
    {
        if (speakerLines_ > 0)
            settings_.speakerCount = speakerLines_ < kMaxSpeakers ? speakerLines_ : kMaxSpeakers;
        if (speakerLines_ > kMaxSpeakers)
            std::printf("WARNING: %s: only %d speakers are supported; %d further speaker lines "
                        "ignored\n",
                        path_.c_str(), kMaxSpeakers, speakerLines_ - kMaxSpeakers);
    }

private:
    // Below this a pass would last seconds or more: "srate 44.1" meant kHz.
    static constexpr int32_t kLowestRate = 1000;

    // "WARNING: <file> line <n>: <what>; line ignored"
    template <typename... Args>
    void warn(const char* format, Args... args)
    {
        char what[160];
        std::snprintf(what, sizeof what, format, args...);
        std::printf("WARNING: %s line %d: %s; line ignored\n", path_.c_str(), lineNumber_, what);
    }

    void readSpeaker(const char* values)
    {
        float x, y, z;
        if (std::sscanf(values, "%f %f %f", &x, &y, &z) != 3)
            return;
        if (speakerLines_ < kMaxSpeakers)
            settings_.speakers[static_cast<size_t>(speakerLines_)].position = Vec3{x, y, z};
        ++speakerLines_;
    }

    void readMode(const char* values)
    {
        char word[32];
        if (std::sscanf(values, "%31s", word) != 1)
            return;
        for (const ModeWord& m : kModeWords) {
            if (std::strcmp(word, m.word) == 0) {
                settings_.spatialization = m.mode;
                return;
            }
        }
    }

    // Reads the first word as a whole number. A word that is no number at
    // all changes nothing without a line, as any unreadable value; one that
    // starts as a number and goes on ("44.1", "1e3") is refused with a line.
    // Values outside the range would stop the server later (a rate of 0
    // divides by zero, a port beyond 65534 leaves no reply port).
    bool readWhole(const char* values, const char* key, int64_t low, int64_t high,
                   int32_t& field)
    {
        char word[kLineBufferSize];
        if (std::sscanf(values, "%511s", word) != 1)
            return false;
        errno = 0;
        char* end = nullptr;
        const long long value = std::strtoll(word, &end, 10);
        if (end == word)
            return false;
        if (*end != '\0') {
            warn("%s %.32s is not a whole number", key, word);
            return false;
        }
        if (errno == ERANGE || value < low || value > high) {
            warn("%s %.32s is out of range (%lld to %lld)", key, word, static_cast<long long>(low),
                 static_cast<long long>(high));
            return false;
        }
        field = static_cast<int32_t>(value);
        return true;
    }

    // A smoothing factor outside 0..1 or not a number makes positions
    // diverge or stick at "not a number", silencing every sound.
    void readFilter(const char* values, const char* key, float& field)
    {
        float value;
        if (std::sscanf(values, "%f", &value) != 1)
            return;
        if (!(value >= 0.0f && value <= 1.0f)) {
            warn("%s %g is outside 0 to 1", key, static_cast<double>(value));
            return;
        }
        field = value;
    }

    void readResampler(const char* values)
    {
        char word[32];
        if (std::sscanf(values, "%31s", word) != 1)
            return;
        if (!parseResamplerKind(word, settings_.resampler))
            warn("resampler %s is not one of none, linear, cubic, sinc", word);
    }

    static void readWord(const char* values, std::string& field)
    {
        char word[kLineBufferSize];
        if (std::sscanf(values, "%511s", word) == 1)
            field = word;
    }

    void readFlag(const char* values, const char* key, int32_t& field)
    {
        int32_t value = 0;
        if (readWhole(values, key, INT32_MIN, INT32_MAX, value))
            field = value != 0 ? 1 : 0;
    }

    const std::string& path_;
    ServerSettings& settings_;
    int speakerLines_ = 0;
    int lineNumber_ = 0;
};

} // namespace

void readConfigFile(const std::string& path, ServerSettings& settings)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return;
    std::printf("DORVU: Reading configuration file %s\n", path.c_str());
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    std::fclose(file);
    applyConfigText(path, text, settings);
    // A journal keeps the text, so that a replay runs with the same settings.
    settings.configFiles.push_back({path, text});
}

void applyConfigText(const std::string& path, const std::string& text, ServerSettings& settings)
{
    ConfigReader reader(path, settings);
    // Pieces as a line-by-line read with a 512-byte buffer sees them: up to
    // and including a newline, at most 511 characters.
    char line[kLineBufferSize];
    size_t at = 0;
    while (at < text.size()) {
        size_t n = 0;
        while (n < kLineBufferSize - 1 && at < text.size()) {
            line[n++] = text[at];
            if (text[at++] == '\n')
                break;
        }
        line[n] = '\0';
        // A full buffer without the line's end: unless the text or the line
        // ends right here, the line is too long, and none of it is applied.
        if (n == kLineBufferSize - 1 && line[n - 1] != '\n' && at < text.size()) {
            if (text[at] != '\n') {
                while (at < text.size() && text[at++] != '\n') {
                }
                reader.skipLongLine();
                continue;
            }
            ++at;
        }
        reader.readLine(line);
    }
    reader.finish();
}

std::string homeConfigPath()
{
    if (const char* homePath = std::getenv("HOMEPATH"))
        return std::string(homePath) + "/.dorvurc";
    if (const char* home = std::getenv("HOME"))
        return std::string(home) + "/.dorvurc";
    return currentDirectoryConfigPath();
}

std::string currentDirectoryConfigPath()
{
    return "./.dorvurc";
}

} // namespace dorvu
