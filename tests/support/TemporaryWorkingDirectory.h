#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace dorvu::test {

// A new directory under /tmp that is the working directory while the object
// lives; it sits in a scratch directory of its own, so the directory above
// it is scratch space too. Both are removed with everything in them
// afterwards.
class TemporaryWorkingDirectory {
public:
    TemporaryWorkingDirectory()
    {
        char pattern[] = "/tmp/dorvu-test-XXXXXX";
        outside_ = ::mkdtemp(pattern);
        path_ = outside_ + "/cwd";
        std::filesystem::create_directory(path_);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~TemporaryWorkingDirectory()
    {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(outside_, ignored);
    }
    TemporaryWorkingDirectory(const TemporaryWorkingDirectory&) = delete;
    TemporaryWorkingDirectory& operator=(const TemporaryWorkingDirectory&) = delete;

    // The working directory, and the directory that holds it.
    const std::string& path() const { return path_; }
    const std::string& outside() const { return outside_; }
    // The absolute path of `name` in the working directory.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes `contents` to `name` in the working directory; returns its path.
    std::string write(const std::string& name, const std::string& contents) const
    {
        const std::string path = file(name);
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

private:
    std::string outside_;
    std::string path_;
    std::filesystem::path previous_;
};

} // namespace dorvu::test
