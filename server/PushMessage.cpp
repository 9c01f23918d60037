/*
 * Builds an OSC message in separate fixed buffers for the padded address, the type tags and the
 * big-endian argument bytes, and joins them only when data() is called. Each add checks fits
 * first, so size(), which is computed from the counters alone, never passes the limit.
 */
#include "server/PushMessage.h"

#include <algorithm>
#include <cstring>

namespace dorvu {

namespace {

constexpr size_t paddedTo4(size_t n)
{
    // Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
    return (n + 3) & ~size_t{3};
}

} // namespace

void PushMessage::begin(const char* address, size_t limit)
{
    limit_ = std::min(limit, kCapacity);
    // At most 63 bytes are kept, and the array is zeroed first, which supplies the terminator and
    // the padding: "client" takes 8 bytes.
    const size_t length = std::min(std::strlen(address), address_.size() - 1);
    address_.fill(0);
    std::memcpy(address_.data(), address, length);
    addressBytes_ = paddedTo4(length + 1);
    tagCount_ = 0;
    argumentBytes_ = 0;
    overflowed_ = false;
}

// The tag string holds a comma, the tags and a terminator, hence the +2: three tags take 5 bytes,
// padded to 8.
size_t PushMessage::sizeWith(size_t moreTags, size_t moreData) const
{
    // The type tag string is "," and one tag per argument, terminated.
    return addressBytes_ + paddedTo4(tagCount_ + moreTags + 2) + argumentBytes_ + moreData;
}

size_t PushMessage::stringBytes(const char* text)
{
    return paddedTo4(std::strlen(text) + 1);
}

void PushMessage::addWord(char tag, uint32_t bits)
{
    if (!fits(1, 4)) {
        overflowed_ = true;
        return;
    }
    tags_[tagCount_++] = tag;
    char* at = arguments_.data() + argumentBytes_;
    // Most significant byte first, as OSC requires.
    at[0] = static_cast<char>(bits >> 24);
    at[1] = static_cast<char>(bits >> 16);
    at[2] = static_cast<char>(bits >> 8);
    at[3] = static_cast<char>(bits);
    argumentBytes_ += 4;
}

void PushMessage::addInt(int32_t value)
{
    addWord('i', static_cast<uint32_t>(value));
}

void PushMessage::addFloat(float value)
{
    uint32_t bits = 0;
    // Copies the float's bit pattern unchanged into the word.
    std::memcpy(&bits, &value, sizeof bits);
    addWord('f', bits);
}

void PushMessage::addString(const char* text)
{
    const size_t length = std::strlen(text);
    const size_t bytes = paddedTo4(length + 1);
    if (!fits(1, bytes)) {
        overflowed_ = true;
        return;
    }
    tags_[tagCount_++] = 's';
    char* at = arguments_.data() + argumentBytes_;
    std::memcpy(at, text, length);
    std::memset(at + length, 0, bytes - length);
    argumentBytes_ += bytes;
}

const char* PushMessage::data()
{
    char* at = out_.data();
    std::memcpy(at, address_.data(), addressBytes_);
    at += addressBytes_;
    const size_t tagBytes = paddedTo4(tagCount_ + 2);
    at[0] = ',';
    std::memcpy(at + 1, tags_.data(), tagCount_);
    std::memset(at + 1 + tagCount_, 0, tagBytes - 1 - tagCount_);
    at += tagBytes;
    std::memcpy(at, arguments_.data(), argumentBytes_);
    return out_.data();
}

} // namespace dorvu
