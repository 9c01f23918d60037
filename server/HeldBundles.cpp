/*
 * Holds time-tagged bundles in preallocated storage until they are due. hold() copies the bytes to
 * the end of storage_ and inserts an entry into entries_, which is kept sorted latest first.
 * takeDue() pops the back entry once its time has come. Released bundles leave gaps in storage_,
 * and compact() squeezes them out into spare_ only when a new bundle does not fit after
 * usedBytes_.
 */
#include "server/HeldBundles.h"

#include <algorithm>
#include <cstring>

namespace dorvu {

namespace {

// True when `a` is released after `b`: a later time tag, or the same one
// held later.
template <typename E>
bool releasedAfter(const E& a, const E& b)
{
    return a.due != b.due ? a.due > b.due : a.arrival > b.arrival;
}

} // namespace

HeldBundles::HeldBundles(size_t maxCount, size_t maxBytes)
    : maxCount_(maxCount), maxBytes_(maxBytes), storage_(maxBytes), spare_(maxBytes)
{
    entries_.reserve(maxCount);
}

HeldBundles HeldBundles::forCount(int32_t count, size_t largest)
{
    // A count of zero or less gives a queue that refuses every bundle by count. Example: count 4
    // and largest 2000 give room 1024, so 2000 bytes are kept.
    const size_t bundles = count > 0 ? static_cast<size_t>(count) : 0;
    const size_t room = bundles * 256;
    return HeldBundles(bundles, room > largest ? room : largest);
}

bool HeldBundles::hold(NtpTime due, const char* data, size_t size, const Endpoint& sender)
{
    if (entries_.size() >= maxCount_ || size > maxBytes_ - liveBytes_)
        return false;
    // The live bytes fit (checked above) but not after usedBytes_. Compacting moves them to the
    // front, so usedBytes_ becomes liveBytes_ and the bundle fits. Example: 1024 bytes, 1000 used,
    // 300 live, 200 new.
    if (size > maxBytes_ - usedBytes_)
        compact();
    Entry entry;
    entry.due = due;
    entry.arrival = arrivals_++;
    entry.offset = usedBytes_;
    entry.size = size;
    entry.sender = sender;
    std::memcpy(storage_.data() + usedBytes_, data, size);
    usedBytes_ += size;
    liveBytes_ += size;
    // Within the capacity reserved at start, so the insert does not allocate.
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), entry,
                                     releasedAfter<Entry>);
    // The new entry has the highest arrival, so among equal time tags it goes in front of the
    // others and comes out after them.
    entries_.insert(at, entry);
    return true;
}

bool HeldBundles::takeDue(NtpTime now, char* out, size_t capacity, size_t& size,
                          Endpoint& sender)
{
    if (entries_.empty() || entries_.back().due > now || entries_.back().size > capacity)
        return false;
    const Entry entry = entries_.back();
    entries_.pop_back();
    std::memcpy(out, storage_.data() + entry.offset, entry.size);
    size = entry.size;
    sender = entry.sender;
    liveBytes_ -= entry.size;
    // With nothing held, writing restarts at the start of storage_ without a compaction.
    if (entries_.empty())
        usedBytes_ = 0;
    return true;
}

void HeldBundles::compact()
{
    size_t used = 0;
    for (Entry& entry : entries_) {
        std::memcpy(spare_.data() + used, storage_.data() + entry.offset, entry.size);
        entry.offset = used;
        used += entry.size;
    }
    storage_.swap(spare_);
    usedBytes_ = used;
}

} // namespace dorvu
