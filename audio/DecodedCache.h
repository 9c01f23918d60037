#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/SampleStream.h"

namespace dorvu {

// Files decoded whole, shared by every sound that plays them, within a limit
// of bytes. An entry is found by the file's device, inode, size and
// modification time, so a file that changed is decoded again; the least
// recently used entries that no sound holds go when room is needed. Used on
// the reader thread only.
class DecodedCache {
public:
    explicit DecodedCache(size_t limitBytes) : limit_(limitBytes) {}

    size_t limitBytes() const { return limit_; }
    size_t bytesHeld() const { return held_; }
    // Bytes set aside for entries still being decoded.
    size_t bytesReserved() const { return reserved_; }
    size_t entryCount() const { return entries_.size(); }

    // The entry decoded from this version of the file, or null.
    DecodedFile* find(const FileVersion& version, bool isRaw);
    // Sets room aside for an entry about to be decoded, dropping unused
    // entries, least recently used first. False when it would not fit even
    // then. The room is given back when the entry is inserted or given up.
    bool reserve(size_t bytes);
    void unreserve(size_t bytes) { reserved_ -= bytes; }
    // Takes a finished entry in; older versions of its file that no sound
    // holds go at once.
    DecodedFile* insert(std::unique_ptr<DecodedFile> entry);
    // A sound starts or stops using an entry.
    void acquire(DecodedFile* entry);
    void release(const DecodedFile* entry);

private:
    size_t limit_;
    size_t held_ = 0;
    size_t reserved_ = 0;
    uint64_t clock_ = 0;
    std::vector<std::unique_ptr<DecodedFile>> entries_;
};

} // namespace dorvu
