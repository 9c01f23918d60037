#pragma once

#include <cstddef>

namespace dorvu {

// The audio file library reports each failure on its own, through one
// process-wide handler; left alone it prints a line of its own every time,
// which on a full disk is a line every block. The server installs a handler
// that turns each message into a line of its own kind,
//   ERROR: audio file library: <message> ("<file>")
// at most once per file and kind of failure (the library's error code). The
// file is the one whose AudioFileMessages are in scope on the calling
// thread; messages outside any scope are shown once per kind for the whole
// process.

// What one open file has reported so far. Lives as long as the file.
class AudioFileMessages {
public:
    // `path` must outlive the messages (it is the owner's path string).
    explicit AudioFileMessages(const char* path) : path_(path) {}
    void setPath(const char* path) { path_ = path; }
    // Forgets what was reported: the file was opened afresh.
    void reset() { count_ = 0; }

    const char* path() const { return path_; }
    // True the first time `code` comes for this file.
    bool firstOf(long code);

private:
    static constexpr size_t kKinds = 16;
    const char* path_;
    long codes_[kKinds] = {};
    size_t count_ = 0;
};

// Names the file that the library calls on this thread are about, for as
// long as the scope lives. Installs the handler the first time.
class AudioFileMessageScope {
public:
    explicit AudioFileMessageScope(AudioFileMessages& messages);
    ~AudioFileMessageScope();
    AudioFileMessageScope(const AudioFileMessageScope&) = delete;
    AudioFileMessageScope& operator=(const AudioFileMessageScope&) = delete;

private:
    AudioFileMessages* previous_;
};

// Installs the handler (once; later calls do nothing).
void installAudioFileErrorHandler();

} // namespace dorvu
