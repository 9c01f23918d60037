/*
 * Times passes in one-second windows and writes the status reply. passDone is called once per pass
 * with monotonic times; meanMicros and longestMicros read the last finished window, and their
 * values, with counts clamped by countArgument, fill the StatusFields that writeStatusReply turns
 * into one OSC message.
 */
#include "server/ServerStatus.h"

#include <limits>

#include <osc/OscOutboundPacketStream.h>

namespace dorvu {

void PassTiming::passDone(int64_t startNanos, int64_t endNanos)
{
    if (windowStart_ < 0)
        windowStart_ = startNanos;
    // A pass starting a second or more after the window began closes it and is counted in the new
    // window: with passes at 0.0, 0.6 and 1.1 s, the third closes a window of two passes.
    if (startNanos - windowStart_ >= kWindowNanos) {
        lastSum_ = sum_;
        lastLongest_ = longest_;
        lastCount_ = count_;
        sum_ = longest_ = count_ = 0;
        windowStart_ = startNanos;
    }
    const int64_t work = endNanos - startNanos;
    sum_ += work;
    if (work > longest_)
        longest_ = work;
    ++count_;
}

float PassTiming::meanMicros() const
{
    const int64_t sum = lastCount_ > 0 ? lastSum_ : sum_;
    const int64_t count = lastCount_ > 0 ? lastCount_ : count_;
    // Nanoseconds to microseconds: 5,000,000 ns over 1000 passes gives 5.0.
    return count > 0 ? static_cast<float>(static_cast<double>(sum) / 1000.0 /
                                          static_cast<double>(count))
                     : 0.0f;
}

float PassTiming::longestMicros() const
{
    return static_cast<float>(static_cast<double>(lastCount_ > 0 ? lastLongest_ : longest_) /
                              1000.0);
}

int32_t countArgument(uint64_t count)
{
    constexpr auto largest = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    // Counts at or above 2,147,483,647 report that value, so 3,000,000,000 gives 2,147,483,647.
    return static_cast<int32_t>(count < largest ? count : largest);
}

size_t writeStatusReply(const StatusFields& f, char* buffer, size_t capacity)
{
    try {
        osc::OutboundPacketStream p(buffer, capacity);
        p << osc::BeginMessage("client") << "status";
        p << "listeners" << f.listeners << "sounds" << f.sounds << "playing" << f.playing;
        p << "passes" << f.passes << "passMeanMicros" << f.passMeanMicros << "passLongestMicros"
          << f.passLongestMicros << "blockMicros" << f.blockMicros;
        p << "underflows" << f.underflows << "received" << f.received << "malformed"
          << f.malformed << "unknown" << f.unknown << "kernelDrops" << f.kernelDrops;
        p << "sampleDryBlocks" << f.sampleDryBlocks;
        p << "kernels" << f.kernels << "pushesDropped" << f.pushesDropped << osc::EndMessage;
        return p.Size();
    } catch (const osc::Exception&) {
        return 0;
    }
}

} // namespace dorvu
