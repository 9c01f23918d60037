/*
 * Builds and reads the settings record that opens a journal. journalHeaderFor() takes the wall
 * clock, working directory, kernel path name and search path. It then appends the settings in
 * force, written by settingsInForce() as configuration lines, after the files read at start.
 * encodeHeaderBody() and decodeHeaderBody() move that header to and from a record body.
 * settingsOfJournal() turns a decoded header back into settings by applying its texts in order.
 */
#include "server/JournalHeader.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "server/ConfigFile.h"
#include "server/JournalFormat.h"
#include "spatial/KernelPath.h"

namespace dorvu {

namespace {

const char* modeWord(int32_t mode)
{
    switch (mode) {
    case kModeBinaural: return "binaural";
    case kModeStereo: return "stereo";
    case kModeQuad: return "quad";
    case kModeVbap: return "vbap";
    case kModeHrtf: return "hrtf";
    case kModeArray: return "array";
    default: return "none";
    }
}

void appendLine(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

void appendLine(std::string& text, const char* format, ...)
{
    // vsnprintf cuts a longer formatted line to 1099 characters, so no appended line is longer
    // than that.
    char line[1100];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text += line;
    text += '\n';
}

std::string currentDirectory()
{
    char path[4096];
    // Empty when getcwd fails, for example for a directory path longer than the buffer.
    return ::getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string();
}

} // namespace

std::string settingsInForce(const ServerSettings& settings)
{
    std::string text;
    appendLine(text, "spatialization %s", modeWord(settings.spatialization));
    for (int32_t i = 0; i < settings.speakerCount; ++i) {
        const Vec3& p = settings.speakers[static_cast<size_t>(i)].position;
        // %.9g keeps nine significant digits, enough for a float to read back to the same value.
        appendLine(text, "speaker %.9g %.9g %.9g", static_cast<double>(p.x),
                   static_cast<double>(p.y), static_cast<double>(p.z));
    }
    appendLine(text, "srate %d", settings.srate);
    if (settings.spatialization == kModeHrtf)
        appendLine(text, "hrtf %s", settings.hrtf.c_str());
    appendLine(text, "listenerfilter %.9g", static_cast<double>(settings.listenerfilter));
    appendLine(text, "soundfilter %.9g", static_cast<double>(settings.soundfilter));
    appendLine(text, "messagesperpass %d", settings.messagesperpass);
    appendLine(text, "journalinput %d", settings.journalinput);
    if (!settings.inputfile.empty())
        appendLine(text, "inputfile %s", settings.inputfile.c_str());
    return text;
}

JournalHeader journalHeaderFor(const ServerSettings& settings, const std::string& searchPath)
{
    JournalHeader header;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Seconds and nanoseconds are folded into one count: 2 s and 500 ns give 2000000500.
    header.startedAtNanos = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    header.workingDirectory = currentDirectory();
    header.kernel = kernelPathName(activeKernelPath());
    header.searchPath = searchPath;
    header.configFiles = settings.configFiles;
    // Appended last, so when a replay applies the files in order, these lines come after every
    // file read at start.
    header.configFiles.push_back({kSettingsInForce, settingsInForce(settings)});
    return header;
}

std::vector<unsigned char> encodeHeaderBody(const JournalHeader& header)
{
    // The prefix, the 8-byte start time and four 4-byte numbers (three text lengths and the file
    // count); each file then adds its two 4-byte lengths and its bytes. With no files and empty
    // strings the body is 41 bytes.
    size_t size = journal::kBodyPrefixBytes + 8 + 4 * 4;
    size += header.workingDirectory.size() + header.kernel.size() + header.searchPath.size();
    for (const auto& file : header.configFiles)
        size += 8 + file.path.size() + file.text.size();
    std::vector<unsigned char> body(size);
    journal::ByteWriter w(body.data(), body.size());
    journal::writeBodyPrefix(w, journal::kSettings, 0, 0);
    w.i64(header.startedAtNanos);
    w.text(header.workingDirectory);
    w.text(header.kernel);
    w.text(header.searchPath);
    w.u32(static_cast<uint32_t>(header.configFiles.size()));
    for (const auto& file : header.configFiles) {
        w.text(file.path);
        w.text(file.text);
    }
    body.resize(w.size());
    return body;
}

bool decodeHeaderBody(const unsigned char* body, size_t size, JournalHeader& header)
{
    journal::ByteReader r(body, size);
    if (r.u8() != journal::kSettings)
        return false;
    r.u64();
    r.u64();
    header.startedAtNanos = r.i64();
    header.workingDirectory = r.text();
    header.kernel = r.text();
    header.searchPath = r.text();
    const uint32_t files = r.u32();
    // Each file takes at least its two lengths: a count beyond that is garbage.
    if (r.failed || files > r.remaining() / 8)
        return false;
    header.configFiles.clear();
    for (uint32_t i = 0; i < files && !r.failed; ++i) {
        std::string path = r.text();
        std::string text = r.text();
        header.configFiles.push_back({std::move(path), std::move(text)});
    }
    // The body must end exactly after the last file; bytes left over make it not a settings
    // record.
    return !r.failed && r.remaining() == 0;
}

ServerSettings settingsOfJournal(const JournalHeader& header)
{
    ServerSettings settings;
    for (const auto& file : header.configFiles)
        applyConfigText(file.path, file.text, settings);
    // The journal's own keys belong to the recorded session, not its replay.
    settings.journal.clear();
    settings.replay.clear();
    settings.configFiles.clear();
    // applyLayout runs once, after every text has been applied.
    applyLayout(settings);
    return settings;
}

} // namespace dorvu
