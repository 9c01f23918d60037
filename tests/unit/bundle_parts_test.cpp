// The pieces bundles are made of, tested directly: NTP time from the system
// clock and from a count of frames, the bundle check, and the queue of
// bundles held for later.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/HeldBundles.h"
#include "server/NtpTime.h"
#include "server/OscBundle.h"
#include "tests/support/OscBytes.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

const std::string kGain = message("server", ",sf", str("gain") + i32(0x3F000000));

std::string checked(const std::string& bytes)
{
    char problem[160] = "";
    return checkBundle(bytes.data(), bytes.size(), problem, sizeof problem) ? "good" : problem;
}

} // namespace

TEST(NtpTime, SystemClockReadingsBecomeSecondsSince1900AndAFraction)
{
    struct Row {
        timespec time;
        NtpTime expected;
    };
    const Row rows[] = {
        {{0, 0}, kNtpUnixOffsetSeconds << 32},
        {{1, 500000000}, ((kNtpUnixOffsetSeconds + 1) << 32) | 0x80000000u},
        {{0, 250000000}, (kNtpUnixOffsetSeconds << 32) | 0x40000000u},
        // 1 ns is 4.29 units of 2^-32 s, rounded down.
        {{0, 1}, (kNtpUnixOffsetSeconds << 32) | 4u},
        {{0, 999999999}, (kNtpUnixOffsetSeconds << 32) | 0xFFFFFFFBu},
        // 2026-12-17 10:00:00 UTC.
        {{1797501600, 0}, uint64_t{4006490400} << 32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.time.tv_nsec);
        EXPECT_EQ(ntpFromTimespec(row.time), row.expected);
    }
}

TEST(NtpTime, FramesAfterAStartAreExactAndNeverDriftOverALongRun)
{
    const NtpTime start = uint64_t{3900000000} << 32;
    EXPECT_EQ(ntpAfterFrames(start, 0, 22050), start);
    EXPECT_EQ(ntpAfterFrames(start, 22050, 22050), start + (uint64_t{1} << 32));
    EXPECT_EQ(ntpAfterFrames(start, 11025, 22050), start + 0x80000000u);
    // One 1024-frame block at 22050 Hz: 0.046439... s, rounded down.
    EXPECT_EQ(ntpAfterFrames(start, 1024, 22050) - start, (uint64_t{1024} << 32) / 22050);
    // A week of 512-frame passes at 44100 Hz lands on the exact second.
    const uint64_t week = uint64_t{7} * 24 * 3600 * 44100;
    EXPECT_EQ(ntpAfterFrames(start, week, 44100), start + ((week / 44100) << 32));
    // Never backwards from one pass to the next.
    NtpTime previous = start;
    for (uint64_t frames = 0; frames < 200 * 256; frames += 256) {
        const NtpTime now = ntpAfterFrames(start, frames, 48000);
        EXPECT_GE(now, previous);
        previous = now;
    }
}

TEST(BundleCheck, WellFormedBundlesPassAndReportTheirTimeTag)
{
    const std::string nested = bundle(5, {kGain, kGain});
    const std::string outer = bundle(0x0123456789ABCDEFull, {kGain, nested, bundle(1, {})});
    EXPECT_EQ(checked(outer), "good");
    EXPECT_EQ(bundleTimeTag(outer.data()), 0x0123456789ABCDEFull);
    EXPECT_EQ(checked(bundle(1, {})), "good");
}

TEST(BundleCheck, MalformedBundlesAreRefusedWithWhatIsWrong)
{
    const std::string good = bundle(1, {kGain});
    std::string negative = good;
    negative.replace(16, 4, i32(0xFFFFFFFCu));
    std::string deep = bundle(1, {kGain});
    for (int i = 0; i < kDeepestBundle; ++i)
        deep = bundle(1, {deep});
    struct Row {
        const char* name;
        std::string bytes;
        std::string problem;
    };
    const std::vector<Row> rows = {
        {"size not a multiple of 4", good + "ab", "its size is not a multiple of 4"},
        {"not a bundle", str("#bundlx") + i32(0) + i32(1), "it begins with \"#\" but is not a bundle"},
        {"no time tag", str("#bundle") + i32(0), "it ends inside its time tag"},
        {"element size past the end", good + i32(8) + str("abc"),
         "element 2 claims 8 bytes, past the end of the bundle that holds it"},
        {"negative element size", negative,
         "element 1 has a size of -4 bytes, not a positive multiple of 4"},
        {"element of 0 bytes", good + i32(0),
         "element 2 has a size of 0 bytes, not a positive multiple of 4"},
        {"element size not a multiple of 4", bundle(1, {}) + i32(6) + kGain,
         "element 1 has a size of 6 bytes, not a positive multiple of 4"},
        {"message with a bad tag", bundle(1, {kGain, message("server", ",b", i32(0))}),
         "element 2: it has an argument of type 'b' (only i, f and s are read)"},
        {"unterminated address", bundle(1, {std::string("serv")}),
         "element 1: its address is not terminated"},
        // The inner bundle says it holds more than the outer element gives it.
        {"nested past its element",
         bundle(1, {kGain, str("#bundle") + i32(0) + i32(1) + i32(64) + kGain}),
         "element 2.1 claims 64 bytes, past the end of the bundle that holds it"},
        {"nested not a bundle", bundle(1, {bundle(1, {str("#x") + str(",")})}),
         "element 1.1 begins with \"#\" but is not a bundle"},
        {"too deep", deep, "its bundles nest deeper than 8"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(checked(row.bytes), row.problem);
    }
}

namespace {

// Takes every bundle due at `now`; each comes back as its first byte after
// "#bundle" and the time tag, which the tests use as a label.
std::string takeAll(HeldBundles& held, NtpTime now)
{
    std::string labels;
    char out[64];
    size_t size = 0;
    Endpoint sender;
    while (held.takeDue(now, out, sizeof out, size, sender))
        labels.push_back(out[0]);
    return labels;
}

bool holdLabel(HeldBundles& held, NtpTime due, char label, size_t size = 16)
{
    std::string bytes(size, '.');
    bytes[0] = label;
    return held.hold(due, bytes.data(), bytes.size(), Endpoint{0x7F000001, 9});
}

} // namespace

TEST(HeldBundles, ComeOutInTimeTagOrderTiesInTheOrderHeld)
{
    HeldBundles held(16, 1024);
    holdLabel(held, 30, 'c');
    holdLabel(held, 10, 'a');
    holdLabel(held, 20, 'b');
    holdLabel(held, 10, 'A');
    holdLabel(held, 30, 'C');
    EXPECT_EQ(takeAll(held, 9), "");
    EXPECT_EQ(takeAll(held, 10), "aA");
    EXPECT_EQ(takeAll(held, 29), "b");
    EXPECT_EQ(takeAll(held, ~NtpTime{0}), "cC");
    EXPECT_EQ(held.count(), 0u);
    EXPECT_EQ(held.bytes(), 0u);
}

TEST(HeldBundles, RefusesByCountAndByBytesAndReusesTheRoomOfReleasedBundles)
{
    HeldBundles byCount(2, 1024);
    EXPECT_TRUE(holdLabel(byCount, 5, 'a'));
    EXPECT_TRUE(holdLabel(byCount, 6, 'b'));
    EXPECT_FALSE(holdLabel(byCount, 1, 'c'));
    EXPECT_EQ(takeAll(byCount, 5), "a");
    EXPECT_TRUE(holdLabel(byCount, 7, 'd'));

    // 100 bytes: 40 + 40 fit, a third 40 does not until one is released; a
    // long-held bundle keeps its bytes while the room around it is reused.
    HeldBundles byBytes(16, 100);
    EXPECT_TRUE(holdLabel(byBytes, 1000, 'z', 40));
    EXPECT_TRUE(holdLabel(byBytes, 1, 'a', 40));
    EXPECT_FALSE(holdLabel(byBytes, 2, 'b', 40));
    for (char label = 'b'; label < 'k'; ++label) {
        EXPECT_EQ(takeAll(byBytes, static_cast<NtpTime>(label - 'a')), std::string(1, label - 1));
        EXPECT_TRUE(holdLabel(byBytes, static_cast<NtpTime>(label - 'a' + 1), label, 40));
        EXPECT_EQ(byBytes.bytes(), 80u);
    }
    EXPECT_EQ(takeAll(byBytes, ~NtpTime{0}), "jz");
}
