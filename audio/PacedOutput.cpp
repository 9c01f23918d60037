#include "audio/PacedOutput.h"


namespace dorvu {

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;
// When the loop falls this far behind (a debugger, a stalled disk), the clock
// starts afresh instead of hurrying to catch up.
constexpr int64_t kResyncNanos = kNanosPerSecond / 2;

int64_t toNanos(const timespec& t)
{
    return static_cast<int64_t>(t.tv_sec) * kNanosPerSecond + t.tv_nsec;
}

timespec fromNanos(int64_t n)
{
    timespec t{};
    t.tv_sec = static_cast<time_t>(n / kNanosPerSecond);
    t.tv_nsec = static_cast<long>(n % kNanosPerSecond);
    return t;
}

timespec monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

} // namespace

PacedOutput::PacedOutput(std::unique_ptr<AudioOutput> inner, int32_t frameRate)
    : inner_(std::move(inner)), frameRate_(frameRate)
{
}

bool PacedOutput::write(const int16_t* samples, int32_t frames)
{
    const bool ok = inner_->write(samples, frames);
    waitForDeadline(frames);
    return ok;
}

void PacedOutput::waitForDeadline(int32_t frames)
{
    if (frameRate_ <= 0)
        return;
    const int64_t now = toNanos(monotonicNow());
    if (!started_) {
        start_ = fromNanos(now);
        framesSinceStart_ = 0;
        started_ = true;
    }
    framesSinceStart_ += frames;
    // Whole seconds and the rest apart, so that no product overflows in a
    // run of any length.
    const int64_t wholeSeconds = framesSinceStart_ / frameRate_;
    const int64_t restFrames = framesSinceStart_ % frameRate_;
    const int64_t deadline =
        toNanos(start_) + wholeSeconds * kNanosPerSecond + restFrames * kNanosPerSecond / frameRate_;
    if (now - deadline > kResyncNanos) {
        start_ = fromNanos(now);
        framesSinceStart_ = 0;
        return;
    }
    // A signal (a request to stop) ends the wait early, so that even a very
    // long block does not hold up the stop.
    const timespec until = fromNanos(deadline);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

} // namespace dorvu
