#include "server/NtpTime.h"

namespace dorvu {

NtpTime ntpFromTimespec(const timespec& time)
{
    const auto seconds = static_cast<uint64_t>(time.tv_sec) + kNtpUnixOffsetSeconds;
    const auto fraction =
        (static_cast<uint64_t>(time.tv_nsec) << 32) / static_cast<uint64_t>(1000000000);
    // NTP seconds wrap every 2^32 s (the next era begins in 2036).
    return (seconds << 32) + fraction;
}

NtpTime ntpNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return ntpFromTimespec(now);
}

NtpTime ntpAfterFrames(NtpTime start, uint64_t frames, int32_t rate)
{
    if (rate <= 0)
        return start;
    const auto perSecond = static_cast<uint64_t>(rate);
    // Whole seconds and the rest apart: the rest is below 2^31 frames, so
    // shifting it by 32 bits cannot overflow.
    const uint64_t wholeSeconds = frames / perSecond;
    const uint64_t rest = frames % perSecond;
    return start + (wholeSeconds << 32) + (rest << 32) / perSecond;
}

double ntpSeconds(NtpTime time)
{
    return static_cast<double>(time >> 32) +
           static_cast<double>(time & 0xFFFFFFFFu) / 4294967296.0;
}

} // namespace dorvu
