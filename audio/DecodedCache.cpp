/*
 * Keeps decoded files for reuse, keyed by file version and raw flag, under a byte limit. The limit
 * counts the bytes entries hold plus the bytes reserved for decodes still under way. reserve makes
 * room by evicting the least recently used entries that have no users. acquire and release count
 * users, and a counted entry is never evicted or replaced.
 */
#include "audio/DecodedCache.h"

#include <algorithm>

namespace dorvu {

DecodedFile* DecodedCache::find(const FileVersion& version, bool isRaw)
{
    for (const auto& entry : entries_) {
        // Entries with a failedAt of 0 or more are never returned. A hit does not refresh lastUse;
        // acquire does that.
        if (entry->version == version && entry->isRaw == isRaw && entry->failedAt < 0)
            return entry.get();
    }
    return nullptr;
}

bool DecodedCache::reserve(size_t bytes)
{
    // This test is a first check that bytes could fit even if all held data were evicted. Example:
    // limit 100, reserved 30, held 60, bytes 20 gives 110, so unused entries are evicted until 80
    // or less remain.
    if (bytes > limit_ - reserved_)
        return false;
    while (held_ + reserved_ + bytes > limit_) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if ((*it)->users == 0 && (oldest == entries_.end() || (*it)->lastUse < (*oldest)->lastUse))
                oldest = it;
        }
        if (oldest == entries_.end())
            return false;
        held_ -= (*oldest)->bytes();
        entries_.erase(oldest);
    }
    reserved_ += bytes;
    return true;
}

DecodedFile* DecodedCache::insert(std::unique_ptr<DecodedFile> entry)
{
    const FileVersion& v = entry->version;
    // Unused entries for the same device, inode and raw flag are dropped whatever their version,
    // so an older decode of the file does not stay alongside the new one.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const std::unique_ptr<DecodedFile>& e) {
                                      const bool stale = e->users == 0 &&
                                                         e->version.device == v.device &&
                                                         e->version.inode == v.inode &&
                                                         e->isRaw == entry->isRaw;
                                      if (stale)
                                          held_ -= e->bytes();
                                      return stale;
                                  }),
                   entries_.end());
    held_ += entry->bytes();
    entry->lastUse = ++clock_;
    entries_.push_back(std::move(entry));
    return entries_.back().get();
}

void DecodedCache::acquire(DecodedFile* entry)
{
    ++entry->users;
    entry->lastUse = ++clock_;
}

void DecodedCache::release(const DecodedFile* entry)
{
    // A pointer that is not in the cache is ignored.
    for (const auto& e : entries_) {
        if (e.get() == entry) {
            --e->users;
            return;
        }
    }
}

} // namespace dorvu
