// The mix: blocks summed in 32 bits, the master gain applied to the sum with
// truncation toward zero, and the result saturated instead of wrapped.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "server/dorvuDB.h"
#include "tests/support/FixedSound.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

// Block length given to every table here; each test checks samples 0 through kBlock-1, so the
// first and last sample of a block are both covered.
constexpr int32_t kBlock = 64;

// One mix scenario: a set of constant sounds, a master gain, and the single value that every
// sample of the mixed block must then hold.
struct MixCase {
    const char* name;
    std::vector<int16_t> sounds;  // each renders this value in every sample
    float gain;
    int16_t expected;
};

} // namespace

// Traced examples: 30000+30000-30000 stays 30000 because the sum is 32-bit before clipping;
// 20000+20000 at gain 0.5 gives 40000*0.5 = 20000, where clipping first would give 16383; -32768
// inverted is 32768 and saturates to 32767.
TEST(Mix, SumsGainsAndSaturates)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const MixCase cases[] = {
        {"an empty table is silent at gain 1", {}, 1.0f, 0},
        {"an empty table is silent at gain 2", {}, 2.0f, 0},
        {"an empty table is silent at gain -1", {}, -1.0f, 0},
        {"an empty table is silent at an infinite gain", {}, infinity, 0},
        {"plain sum", {1000, -250, 7}, 1.0f, 757},
        {"two loud sounds clip instead of wrapping", {20000, 20000}, 1.0f, 32767},
        {"two loud negative sounds clip", {-20000, -20000}, 1.0f, -32768},
        {"an overload that cancels out is kept whole", {30000, 30000, -30000}, 1.0f, 30000},
        {"0.5 truncates 3 toward zero", {3}, 0.5f, 1},
        {"0.5 truncates -3 toward zero", {-3}, 0.5f, -1},
        {"2.0 saturates instead of wrapping", {20000}, 2.0f, 32767},
        {"2.0 saturates negative samples", {-20000}, 2.0f, -32768},
        {"the gain applies to the sum before it is clipped", {20000, 20000}, 0.5f, 20000},
        {"gain 0 silences", {12345}, 0.0f, 0},
        {"a negative gain inverts", {1000}, -1.0f, -1000},
        {"inverting the lowest sample clips", {-32768}, -1.0f, 32767},
        {"an infinite gain clips", {1}, infinity, 32767},
        {"a gain that is not a number silences", {1000}, std::nanf(""), 0},
    };
    for (const MixCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh table per case, so sounds and gain from one case never reach the next.
        dorvuDB db(kBlock, nullptr, nullptr);
        for (const int16_t value : c.sounds)
            db.addSound(std::make_unique<FixedSound>(&db, value));
        // The gain is set after the sounds are added and before the single mix, so it applies to
        // this block's sum.
        db.masterGain = c.gain;
        db.mix();
        for (int32_t s = 0; s < kBlock; ++s)
            ASSERT_EQ(db.mixBuffer[static_cast<size_t>(s)], c.expected) << "sample " << s;
    }
}

// With gain 1.0 and no overload the mix is the plain sum, bit for bit, in
// every sample of the block; a gain that was changed and set back to 1.0
// restores it exactly.
TEST(Mix, UnityGainIsThePlainSum)
{
    dorvuDB db(kBlock, nullptr, nullptr);
    auto a = std::make_unique<FixedSound>(&db, 0);
    auto b = std::make_unique<FixedSound>(&db, 0);
    // The ramp runs from -16384 to 15809 and the wave alternates near the extremes; their sums
    // stay between -32256 (s = 1) and 31619 (s = 62), so no sample overloads and the int16_t cast
    // of the sum is exact.
    std::vector<int16_t> ramp(kBlock);
    std::vector<int16_t> wave(kBlock);
    for (int32_t s = 0; s < kBlock; ++s) {
        ramp[static_cast<size_t>(s)] = static_cast<int16_t>(-16384 + s * 511);
        wave[static_cast<size_t>(s)] = static_cast<int16_t>(s % 2 == 0 ? 16383 - s : -16384 + s);
    }
    a->setBlock(ramp);
    b->setBlock(wave);
    db.addSound(std::move(a));
    db.addSound(std::move(b));

    // Mixing once at 0.5 first shows that a changed gain leaves nothing behind once it is 1.0
    // again.
    db.masterGain = 0.5f;
    db.mix();
    db.masterGain = 1.0f;
    db.mix();
    for (size_t s = 0; s < static_cast<size_t>(kBlock); ++s)
        ASSERT_EQ(db.mixBuffer[s], static_cast<int16_t>(ramp[s] + wave[s])) << "sample " << s;
}

TEST(Mix, OnlyPlayingSoundsWithABlockAreAdded)
{
    // renders is how many times the sound's render was logged; expected includes the
    // always-playing background sound of value 5.
    struct PlayCase {
        const char* name;
        bool playing;
        bool rendersNothing;
        int renders;
        int16_t expected;
    };
    // A stopped sound is never asked to render; a playing one that renders nothing is asked once
    // but adds nothing.
    const PlayCase cases[] = {
        {"playing", true, false, 1, 100 + 5},
        {"stopped", false, false, 0, 5},
        {"playing without a block", true, true, 1, 5},
    };
    for (const PlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        dorvuDB db(kBlock, nullptr, nullptr);
        db.addSound(std::make_unique<FixedSound>(&db, 5));
        SoundLog log;
        auto sound = std::make_unique<FixedSound>(&db, 100, &log);
        if (!c.playing)
            sound->stop();
        sound->rendersNothing = c.rendersNothing;
        db.addSound(std::move(sound));
        db.mix();
        EXPECT_EQ(log.renders, c.renders);
        EXPECT_EQ(db.mixBuffer[0], c.expected);
        // The last sample is checked too, so a contribution confined to the start of the block
        // would fail.
        EXPECT_EQ(db.mixBuffer[kBlock - 1], c.expected);
    }
}

// Each cycle starts from silence: nothing of the previous block remains.
TEST(Mix, EachCycleStartsFromSilence)
{
    dorvuDB db(kBlock, nullptr, nullptr);
    db.addSound(std::make_unique<FixedSound>(&db, 300));
    // Two mixes in a row: if the buffer accumulated, the second would read 600 rather than 300.
    db.mix();
    db.mix();
    EXPECT_EQ(db.mixBuffer[0], 300);
    db.sounds[0]->stop();
    db.mix();
    EXPECT_EQ(db.mixBuffer[0], 0);
}
