#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dorvu {

// One OSC message of int32, float and string arguments, built in fixed
// buffers so that a pass can fill it without allocating. The caller asks
// whether an argument group still fits before adding it: the finished
// message never exceeds its limit.
class PushMessage {
public:
    static constexpr size_t kCapacity = 8192;

    // Starts a new message of at most `limit` bytes (kCapacity at most);
    // `address` is copied.
    void begin(const char* address, size_t limit = kCapacity);

    // The size of the finished message with `moreTags` more arguments that
    // take `moreData` more bytes of argument data.
    size_t sizeWith(size_t moreTags, size_t moreData) const;
    bool fits(size_t moreTags, size_t moreData) const
    {
        return sizeWith(moreTags, moreData) <= limit_;
    }
    // Bytes a string argument takes: its text, a terminator, padding to 4.
    static size_t stringBytes(const char* text);

    // Each adds one argument; one that would not fit is dropped and marks
    // the message as overflowed.
    void addInt(int32_t value);
    void addFloat(float value);
    void addString(const char* text);

    size_t argumentCount() const { return tagCount_; }
    bool overflowed() const { return overflowed_; }

    // Lays the message out contiguously and returns it; valid until the next
    // change.
    const char* data();
    size_t size() const { return sizeWith(0, 0); }

private:
    void addWord(char tag, uint32_t bits);

    std::array<char, 64> address_{};
    size_t addressBytes_ = 0;
    std::array<char, kCapacity> tags_{};
    size_t tagCount_ = 0;
    std::array<char, kCapacity> arguments_{};
    size_t argumentBytes_ = 0;
    std::array<char, kCapacity> out_{};
    size_t limit_ = kCapacity;
    bool overflowed_ = false;
};

} // namespace dorvu
