#include "sounds/RecordingPath.h"

#include "audio/OpenFiles.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dorvu {

namespace {

// The directory reached so far; the working directory until the first step.
class DirectoryCursor {
public:
    DirectoryCursor() = default;
    ~DirectoryCursor() { release(); }
    DirectoryCursor(const DirectoryCursor&) = delete;
    DirectoryCursor& operator=(const DirectoryCursor&) = delete;

    int fd() const { return fd_; }
    // Steps into the subdirectory `name` (or ".."); a symbolic link is not
    // followed. False with errno set when that fails.
    bool step(const char* name)
    {
        const int next = ::openat(fd_, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return false;
        release();
        fd_ = next;
        return true;
    }

private:
    void release()
    {
        if (fd_ != AT_FDCWD)
            ::close(fd_);
        fd_ = AT_FDCWD;
    }

    int fd_ = AT_FDCWD;
};

bool isSymbolicLink(int directory, const char* name)
{
    struct stat status {};
    return ::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(status.st_mode);
}

RecordingOpen refused(RecordingRefusal refusal)
{
    RecordingOpen result;
    result.refusal = refusal;
    return result;
}

RecordingOpen failed(int error)
{
    RecordingOpen result;
    result.error = error;
    return result;
}

// Opens the last component in `directory` for writing, creating it or
// emptying the regular file that is there.
RecordingOpen openLeaf(int directory, const char* name)
{
    struct stat status {};
    if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(status.st_mode))
            return refused(RecordingRefusal::SymbolicLink);
        if (!S_ISREG(status.st_mode))
            return refused(RecordingRefusal::NotRegular);
    } else if (errno != ENOENT) {
        return failed(errno);
    }
    // O_NONBLOCK keeps a FIFO put there after the check from blocking the
    // server; it has no effect on a regular file. Read as well as write:
    // the recorder reads the header back to bring it up to date. Emptying waits until the
    // open entry is known to be a regular file.
    const int fd = ::openat(directory, name,
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                            0644);
    if (fd < 0)
        return errno == ELOOP ? refused(RecordingRefusal::SymbolicLink) : failed(errno);
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return refused(RecordingRefusal::NotRegular);
    }
    // Checked on the open file, by device and inode, before anything is
    // emptied: another name for a file the server uses is still that file,
    // and a hard link planted here may be the only name of a file elsewhere.
    RecordingRefusal refusal = RecordingRefusal::None;
    if (isOpenInServer(identityOf(fd)))
        refusal = RecordingRefusal::InUse;
    else if (status.st_nlink > 1)
        refusal = RecordingRefusal::HardLinks;
    if (refusal != RecordingRefusal::None) {
        ::close(fd);
        return refused(refusal);
    }
    if (::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return failed(error);
    }
    RecordingOpen result;
    result.fd = fd;
    return result;
}

} // namespace

RecordingOpen openRecordingFile(const char* path)
{
    if (path[0] == '/')
        return refused(RecordingRefusal::Absolute);
    if (path[0] == '\0')
        return failed(ENOENT);

    DirectoryCursor directory;
    int depth = 0;  // directories below the working directory
    char component[NAME_MAX + 1];
    const char* at = path;
    while (true) {
        while (*at == '/')
            ++at;
        const char* end = std::strchr(at, '/');
        const size_t length = end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at);
        if (length > NAME_MAX)
            return failed(ENAMETOOLONG);
        std::memcpy(component, at, length);
        component[length] = '\0';
        at += length;
        while (*at == '/')
            ++at;
        const bool last = *at == '\0';

        if (std::strcmp(component, "..") == 0 && depth == 0)
            return refused(RecordingRefusal::LeadsOut);
        if (last)
            return openLeaf(directory.fd(), component);
        if (std::strcmp(component, ".") == 0)
            continue;
        if (isSymbolicLink(directory.fd(), component))
            return refused(RecordingRefusal::SymbolicLink);
        if (!directory.step(component))
            return failed(errno);
        depth += std::strcmp(component, "..") == 0 ? -1 : 1;
    }
}

const char* refusalText(RecordingRefusal refusal)
{
    switch (refusal) {
    case RecordingRefusal::Absolute:
        return "an absolute path leads out of the working directory";
    case RecordingRefusal::LeadsOut:
        return "\"..\" leads out of the working directory";
    case RecordingRefusal::SymbolicLink:
        return "a symbolic link on the way could lead out of the working directory";
    case RecordingRefusal::NotRegular:
        return "the entry there is not a regular file";
    case RecordingRefusal::InUse:
        return "this server already has the file open";
    case RecordingRefusal::HardLinks:
        return "the file has more than one hard link, and another name may be anywhere";
    case RecordingRefusal::None:
        break;
    }
    return "";
}

} // namespace dorvu
