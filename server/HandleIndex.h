#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dorvu {

// Handle to slot, in constant time: an open-addressed table twice the size
// of the slot array, so that it is never more than half full and a probe
// ends after a step or two. Handles are given out in sequence, so
// consecutive handles land in consecutive buckets. The table is made once;
// inserting and erasing allocate nothing.
class HandleIndex {
public:
    explicit HandleIndex(int32_t slots);

    // The slot of `handle`, or -1.
    int32_t find(int32_t handle) const;
    // Enters a handle that is not in the index yet.
    void insert(int32_t handle, int32_t slot);
    void erase(int32_t handle);
    void clear();

private:
    struct Entry {
        int32_t handle;
        int32_t slot;  // -1: empty bucket
    };
    size_t bucketOf(int32_t handle) const { return static_cast<uint32_t>(handle) & mask_; }

    std::vector<Entry> buckets_;
    uint32_t mask_;
};

} // namespace dorvu
