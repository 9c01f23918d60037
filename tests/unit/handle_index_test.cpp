// The handle index of the object table: every handle entered is found at its
// slot until it is erased, whatever the order of entries and erasures, and
// collisions between handles that share a bucket are resolved.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "server/HandleIndex.h"

using namespace dorvu;

namespace {

void expectSameAs(const HandleIndex& index, const std::map<int32_t, int32_t>& reference,
                  int32_t highestHandle)
{
    for (int32_t handle = 0; handle <= highestHandle; ++handle) {
        const auto it = reference.find(handle);
        ASSERT_EQ(index.find(handle), it == reference.end() ? -1 : it->second)
            << "handle " << handle;
    }
}

} // namespace

// Random entries and erasures against a map, in a small index where long
// probe runs and wrap-around at the end of the buckets happen often.
TEST(HandleIndex, FindsWhatAMapFinds)
{
    constexpr int32_t kSlots = 64;
    HandleIndex index(kSlots);
    std::map<int32_t, int32_t> reference;
    std::mt19937 random(7);
    int32_t nextHandle = 1;
    for (int step = 0; step < 20000; ++step) {
        const bool full = reference.size() == kSlots;
        if (!full && (reference.empty() || random() % 3 != 0)) {
            // Handles jump now and then so that many share a bucket.
            nextHandle += random() % 5 == 0 ? 128 : 1;
            const auto slot = static_cast<int32_t>(random() % kSlots);
            index.insert(nextHandle, slot);
            reference[nextHandle] = slot;
        } else {
            auto it = reference.begin();
            std::advance(it, random() % reference.size());
            index.erase(it->first);
            reference.erase(it);
        }
        if (step % 500 == 0)
            expectSameAs(index, reference, nextHandle);
    }
    expectSameAs(index, reference, nextHandle);
    index.erase(nextHandle + 1);  // not there: nothing happens
    expectSameAs(index, reference, nextHandle);
    index.clear();
    expectSameAs(index, {}, nextHandle);
}

// Handles that all land in the same bucket, erased from the middle of
// their run: the ones after it are still found.
TEST(HandleIndex, ErasingFromACollisionRunKeepsTheRestReachable)
{
    HandleIndex index(4);  // 8 buckets
    for (int32_t k = 0; k < 4; ++k)
        index.insert(3 + 8 * k, k);
    index.erase(3 + 8);
    EXPECT_EQ(index.find(3), 0);
    EXPECT_EQ(index.find(3 + 8), -1);
    EXPECT_EQ(index.find(3 + 16), 2);
    EXPECT_EQ(index.find(3 + 24), 3);
    EXPECT_EQ(index.find(-5), -1);
}
