#include "audio/AudioFileMessages.h"

#include <audiofile.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "audio/ConsoleText.h"

namespace dorvu {

namespace {

thread_local AudioFileMessages* current = nullptr;

// Messages about no file in particular: once per kind for the process.
std::mutex unscopedLock;
AudioFileMessages unscoped(nullptr);

void onLibraryMessage(long code, const char* message)
{
    if (current != nullptr) {
        if (!current->firstOf(code))
            return;
        std::fprintf(stderr, "ERROR: audio file library: %s (\"%s\")\n",
                     consoleText(message).c_str(), consoleText(current->path()).c_str());
        return;
    }
    const std::lock_guard<std::mutex> guard(unscopedLock);
    if (unscoped.firstOf(code))
        std::fprintf(stderr, "ERROR: audio file library: %s\n", consoleText(message).c_str());
}

} // namespace

bool AudioFileMessages::firstOf(long code)
{
    const long* begin = codes_;
    const long* end = codes_ + count_;
    if (std::find(begin, end, code) != end)
        return false;
    // Kinds past the ones kept are not shown at all: a line every block is
    // what the handler is there to prevent.
    if (count_ == kKinds)
        return false;
    codes_[count_++] = code;
    return true;
}

AudioFileMessageScope::AudioFileMessageScope(AudioFileMessages& messages) : previous_(current)
{
    installAudioFileErrorHandler();
    current = &messages;
}

AudioFileMessageScope::~AudioFileMessageScope()
{
    current = previous_;
}

void installAudioFileErrorHandler()
{
    static const bool installed = (afSetErrorHandler(onLibraryMessage), true);
    (void)installed;
}

} // namespace dorvu
