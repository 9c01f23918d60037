#pragma once

#include <filesystem>

namespace dorvu::test {

// The file descriptors this process holds open now.
inline int openDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace dorvu::test
