#include "server/ConfigFile.h"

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
            readPositive(values, "srate", 1, 1000000, settings_.srate);
        else if (std::strcmp(key, "udpport") == 0)
            readPositive(values, "udpport", 1, 65534, settings_.udpport);
        else if (std::strcmp(key, "listenerfilter") == 0)
            std::sscanf(values, "%f", &settings_.listenerfilter);
        else if (std::strcmp(key, "soundfilter") == 0)
            std::sscanf(values, "%f", &settings_.soundfilter);
        else if (std::strcmp(key, "outputfile") == 0)
            readWord(values, settings_.outputfile);
        else if (std::strcmp(key, "hrtf") == 0)
            readWord(values, settings_.hrtf);
        else if (std::strcmp(key, "inputfile") == 0)
            readWord(values, settings_.inputfile);
        else if (std::strcmp(key, "realtime") == 0)
            readFlag(values, settings_.realtime);
        else if (std::strcmp(key, "messagesperpass") == 0)
            readPositive(values, "messagesperpass", 0, 0x7fffffff, settings_.messagesperpass);
        else if (std::strcmp(key, "journal") == 0)
            readWord(values, settings_.journal);
        else if (std::strcmp(key, "journalinput") == 0)
            readFlag(values, settings_.journalinput);
        else if (std::strcmp(key, "replay") == 0)
            readWord(values, settings_.replay);
        else if (std::strcmp(key, "samplecache") == 0)
            readPositive(values, "samplecache", 0, kMaxSampleCacheMiB, settings_.samplecache);
        else if (std::strcmp(key, "resampler") == 0)
            readResampler(values);
    }

    // The last file that names speakers defines the speaker list.
    void finish()
    {
        if (speakerLines_ > 0)
            settings_.speakerCount = speakerLines_ < kMaxSpeakers ? speakerLines_ : kMaxSpeakers;
    }

private:
    void readSpeaker(const char* values)
    {
        float x, y, z;
        if (std::sscanf(values, "%f %f %f", &x, &y, &z) != 3)
            return;
        if (speakerLines_ >= kMaxSpeakers) {
            std::printf("WARNING: %s: only %d speakers are supported; speaker %g %g %g ignored\n",
                        path_.c_str(), kMaxSpeakers, static_cast<double>(x),
                        static_cast<double>(y), static_cast<double>(z));
            return;
        }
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

    // Values outside the range would stop the server later (a rate of 0
    // divides by zero, a port beyond 65534 leaves no reply port): they are
    // refused here, with a line that says so.
    void readPositive(const char* values, const char* key, int32_t low, int32_t high,
                      int32_t& field)
    {
        long value;
        if (std::sscanf(values, "%ld", &value) != 1)
            return;
        if (value < low || value > high) {
            std::printf("WARNING: %s: %s %ld is out of range (%d to %d); line ignored\n",
                        path_.c_str(), key, value, low, high);
            return;
        }
        field = static_cast<int32_t>(value);
    }

    void readResampler(const char* values)
    {
        char word[32];
        if (std::sscanf(values, "%31s", word) != 1)
            return;
        if (!parseResamplerKind(word, settings_.resampler))
            std::printf("WARNING: %s: resampler %s is not one of none, linear, cubic, sinc; line "
                        "ignored\n",
                        path_.c_str(), word);
    }

    static void readWord(const char* values, std::string& field)
    {
        char word[kLineBufferSize];
        if (std::sscanf(values, "%511s", word) == 1)
            field = word;
    }

    static void readFlag(const char* values, int32_t& field)
    {
        int value;
        if (std::sscanf(values, "%d", &value) == 1)
            field = value != 0 ? 1 : 0;
    }

    const std::string& path_;
    ServerSettings& settings_;
    int speakerLines_ = 0;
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
