/*
 * Keeps a process-wide list of open files, keyed by device and inode, behind one mutex. Each
 * registration pushes its identity when constructed and erases one matching entry on release, so a
 * file held twice stays listed until both holders let go. Moves hand the identity over and leave
 * the source invalid, so its destructor removes nothing.
 */
#include "audio/OpenFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace dorvu {

namespace {

struct Registry {
    std::mutex lock;
    // One entry per holder; a handful of files, so a plain list will do.
    std::vector<FileIdentity> files;
};

Registry& registry()
{
    // A function-local static is built on first use, and that first construction is thread-safe
    // since C++11.
    static Registry instance;
    return instance;
}

bool same(const FileIdentity& a, const FileIdentity& b)
{
    // The valid flag is not compared; only valid identities are ever stored, and isOpenInServer
    // checks its argument first.
    return a.device == b.device && a.inode == b.inode;
}

FileIdentity identityFrom(int result, const struct stat& status)
{
    FileIdentity file;
    // A failed status query leaves device and inode at zero and the identity invalid.
    if (result == 0) {
        file.device = status.st_dev;
        file.inode = status.st_ino;
        file.valid = true;
    }
    return file;
}

} // namespace

FileIdentity identityOf(int fd)
{
    struct stat status {};
    return identityFrom(::fstat(fd, &status), status);
}

FileIdentity identityOfPath(const char* path)
{
    struct stat status {};
    return identityFrom(::stat(path, &status), status);
}

bool isOpenInServer(const FileIdentity& file)
{
    if (!file.valid)
        return false;
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    return std::any_of(r.files.begin(), r.files.end(),
                       [&](const FileIdentity& f) { return same(f, file); });
}

OpenFileRegistration::OpenFileRegistration(const FileIdentity& file) : file_(file)
{
    if (!file_.valid)
        return;
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.files.push_back(file_);
}

OpenFileRegistration::OpenFileRegistration(OpenFileRegistration&& other) noexcept
    : file_(std::exchange(other.file_, FileIdentity{}))
{
}

OpenFileRegistration& OpenFileRegistration::operator=(OpenFileRegistration&& other) noexcept
{
    if (this != &other) {
        release();
        file_ = std::exchange(other.file_, FileIdentity{});
    }
    return *this;
}

void OpenFileRegistration::release()
{
    if (!file_.valid)
        return;
    Registry& r = registry();
    {
        const std::lock_guard<std::mutex> guard(r.lock);
        // Erases only the first match, so other holders of the same file stay registered.
        const auto it = std::find_if(r.files.begin(), r.files.end(),
                                     [&](const FileIdentity& f) { return same(f, file_); });
        if (it != r.files.end())
            r.files.erase(it);
    }
    file_ = FileIdentity{};
}

} // namespace dorvu
