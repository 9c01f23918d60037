#pragma once

#include <cstdint>
#include <ctime>

namespace dorvu {

// A time in the form OSC time tags use: seconds since 1900 in the high 32
// bits, the fraction of a second in the low 32 bits.
using NtpTime = uint64_t;

// Seconds from 1900 (NTP's era) to 1970 (the system clock's).
constexpr uint64_t kNtpUnixOffsetSeconds = 2208988800u;
// The time tag that means "at once".
constexpr NtpTime kNtpImmediately = 1;

// A system clock reading (CLOCK_REALTIME) as NTP time, the fraction
// rounded down.
NtpTime ntpFromTimespec(const timespec& time);
// The system clock now.
NtpTime ntpNow();
// The time `frames` frames at `rate` frames a second after `start`, the
// fraction rounded down. Computed from the whole count each time, so that
// no error adds up however long a run is.
NtpTime ntpAfterFrames(NtpTime start, uint64_t frames, int32_t rate);
// Seconds of an NTP time, as a double: for console lines and tests.
double ntpSeconds(NtpTime time);

} // namespace dorvu
