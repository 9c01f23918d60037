#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace dorvu::test {

// Pieces of hand-made OSC datagrams, so that tests can send what no OSC
// library would write.

// A string, zero-terminated and padded to a multiple of 4 bytes.
inline std::string str(const std::string& s)
{
    std::string out = s;
    out.push_back('\0');
    while (out.size() % 4 != 0)
        out.push_back('\0');
    return out;
}

// Four bytes, most significant first.
inline std::string i32(uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

inline std::string message(const std::string& address, const std::string& tags,
                           const std::string& payload)
{
    return str(address) + str(tags) + payload;
}

// An element of a bundle: its size, then its bytes.
inline std::string element(const std::string& contents)
{
    return i32(static_cast<uint32_t>(contents.size())) + contents;
}

// A bundle with this time tag and these elements (messages or bundles).
inline std::string bundle(uint64_t timeTag, std::initializer_list<std::string> contents)
{
    std::string out = str("#bundle") + i32(static_cast<uint32_t>(timeTag >> 32)) +
                      i32(static_cast<uint32_t>(timeTag));
    for (const std::string& c : contents)
        out += element(c);
    return out;
}

} // namespace dorvu::test
