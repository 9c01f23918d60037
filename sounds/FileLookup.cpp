/*
 * Resolves a file name in order: explicit paths, then the current directory, then each search-path
 * directory. It records the first directory candidate so that a miss can still name where to
 * create the file.
 */
#include "sounds/FileLookup.h"

#include <sys/stat.h>

#include <cstring>

namespace dorvu {

namespace {

bool entryExists(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

} // namespace

bool findFileInPath(const char* name, const char* searchPath, std::string& resolved)
{
    if (name == nullptr) {
        resolved.clear();
        return false;
    }
    resolved = name;
    const bool emptyName = *name == '\0';
    // These names skip the search entirely, and the result is just whether that entry exists.
    if (std::strncmp(name, "/", 1) == 0 || std::strncmp(name, "./", 2) == 0)
        return entryExists(resolved);
    if (!emptyName && entryExists(resolved))
        return true;

    std::string firstMiss;
    // A null search path acts as an empty one, so only the name itself is tried.
    const char* piece = searchPath != nullptr ? searchPath : "";
    while (*piece != '\0') {
        const char* end = std::strchr(piece, ':');
        const size_t length = end != nullptr ? static_cast<size_t>(end - piece) : std::strlen(piece);
        // An empty piece, as between the colons in "a::b", is skipped and yields no candidate.
        if (length > 0) {
            std::string candidate(piece, length);
            candidate += '/';
            candidate += name;
            if (!emptyName && entryExists(candidate)) {
                resolved = std::move(candidate);
                return true;
            }
            // Only the first candidate is kept, so on a miss "a:b" with name x leaves "a/x".
            if (firstMiss.empty())
                firstMiss = std::move(candidate);
        }
        piece += length;
        if (*piece == ':')
            ++piece;
    }
    if (!firstMiss.empty())
        resolved = std::move(firstMiss);
    return false;
}

bool isRawFileName(const char* name)
{
    if (name == nullptr)
        return false;
    const size_t length = std::strlen(name);
    // For example, "x.raw" has length 5 and matches from index 1, while ".RAW" does not match.
    return length >= 4 && std::strcmp(name + length - 4, ".raw") == 0;
}

} // namespace dorvu
