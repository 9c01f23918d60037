/*
 * Maps handles to slot numbers with an open-addressing table that probes linearly; a slot of -1
 * marks an empty bucket. The bucket count is a power of two at least twice `slots`, so while no
 * more than `slots` handles are held, probing meets an empty bucket.
 */
#include "server/HandleIndex.h"

#include <algorithm>

namespace dorvu {

namespace {

// Doubles from 1 until reaching twice `slots`: 10 slots give 32 buckets and mask 31, and 0 slots
// give 1 bucket.
uint32_t bucketCountFor(int32_t slots)
{
    uint32_t count = 1;
    while (count < 2u * static_cast<uint32_t>(slots))
        count <<= 1;
    return count;
}

} // namespace

HandleIndex::HandleIndex(int32_t slots)
    : buckets_(bucketCountFor(slots), Entry{0, -1}), mask_(bucketCountFor(slots) - 1)
{
}

int32_t HandleIndex::find(int32_t handle) const
{
    // The search stops at the first empty bucket, so find relies on erase keeping every probe run
    // unbroken.
    for (size_t b = bucketOf(handle);; b = (b + 1) & mask_) {
        const Entry& entry = buckets_[b];
        if (entry.slot < 0)
            return -1;
        if (entry.handle == handle)
            return entry.slot;
    }
}

void HandleIndex::insert(int32_t handle, int32_t slot)
{
    size_t b = bucketOf(handle);
    while (buckets_[b].slot >= 0)
        b = (b + 1) & mask_;
    buckets_[b] = Entry{handle, slot};
}

void HandleIndex::erase(int32_t handle)
{
    size_t hole = bucketOf(handle);
    while (buckets_[hole].slot >= 0 && buckets_[hole].handle != handle)
        hole = (hole + 1) & mask_;
    if (buckets_[hole].slot < 0)
        return;
    // Backward-shift deletion: entries after the hole that would no longer
    // be reached from their home bucket move into it, so no marker of a
    // deleted entry is needed.
    for (size_t next = (hole + 1) & mask_; buckets_[next].slot >= 0; next = (next + 1) & mask_) {
        const size_t home = bucketOf(buckets_[next].handle);
        // Distances are taken cyclically. With mask 7, hole 2, next 4 and home 3: (4-3)&7 = 1 is
        // less than (4-2)&7 = 2, so the entry stays, because moving it to bucket 2 would put it
        // before its home.
        const bool homeAfterHole = ((next - home) & mask_) < ((next - hole) & mask_);
        if (homeAfterHole)
            continue;
        buckets_[hole] = buckets_[next];
        hole = next;
    }
    // The last bucket vacated by the shifts becomes empty.
    buckets_[hole].slot = -1;
}

void HandleIndex::clear()
{
    std::fill(buckets_.begin(), buckets_.end(), Entry{0, -1});
}

} // namespace dorvu
