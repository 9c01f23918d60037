#pragma once

#include <sys/types.h>

namespace dorvu {

// The files this server holds open, known by device and inode rather than by
// path, so that two names for one file (a hard link, "./a" and "a", a path
// through the search path) are still one file. A recorder asks here before
// it empties a file, so that it never overwrites the output file, the input
// file, a playing sample file, another recording or the journal.
//
// Registering and asking take a lock and may allocate: they belong where a
// file is opened or closed, never in the work of a block. Any thread may
// register.

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool valid = false;
};

// The identity of an open descriptor, or of the entry at a path (symbolic
// links followed); invalid when the status query fails.
FileIdentity identityOf(int fd);
FileIdentity identityOfPath(const char* path);

// True when some part of the server has `file` registered as open.
bool isOpenInServer(const FileIdentity& file);

// Registers a file for as long as the registration lives (or until
// release()). An invalid identity registers nothing. The same file may be
// registered by several holders at once (two sounds playing one sample file).
class OpenFileRegistration {
public:
    OpenFileRegistration() = default;
    explicit OpenFileRegistration(const FileIdentity& file);
    ~OpenFileRegistration() { release(); }
    OpenFileRegistration(OpenFileRegistration&& other) noexcept;
    OpenFileRegistration& operator=(OpenFileRegistration&& other) noexcept;
    OpenFileRegistration(const OpenFileRegistration&) = delete;
    OpenFileRegistration& operator=(const OpenFileRegistration&) = delete;

    // Forgets the file now; the file should be closed at the same time.
    void release();
    bool registered() const { return file_.valid; }

private:
    FileIdentity file_;
};

} // namespace dorvu
