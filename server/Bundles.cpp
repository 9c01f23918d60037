// Bundles: checked as a whole, applied at once when their time tag is not
// in the future, otherwise held until the first pass that starts at or
// after it.
#include <cstdio>

#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>

#include "server/OscBundle.h"
#include "server/dorvuServer.h"

namespace dorvu {

NtpTime dorvuServer::passClockNtp() const
{
    if (settings_.realtime != 0)
        return ntpNow();
    const auto framesPerBlock =
        static_cast<uint64_t>(audio_->blockSize / audio_->outputChannels);
    return ntpAfterFrames(ntpAtStart_, passes_ * framesPerBlock, audio_->outputRate);
}

void dorvuServer::takeBundle(const char* data, size_t size, const Endpoint& sender)
{
    char problem[160];
    if (!checkBundle(data, size, problem, sizeof problem)) {
        ++counts_.malformed;
        std::printf("WARNING: dorvuServer dropped a bundle of %zu bytes from %s: %s\n", size,
                    addressText(sender.address).text, problem);
        return;
    }
    // "At once" (1), and every time that has passed, apply now.
    const NtpTime due = bundleTimeTag(data);
    if (due <= passStartNtp_)
        applyBundle(data, size, sender);
    else
        holdBundle(due, data, size, sender);
}

void dorvuServer::applyBundle(const char* data, size_t size, const Endpoint& sender)
{
    if (JournalWriter* j = journal())
        j->bundleApplied(sender.address, sender.port, data, size);
    applyBundleElements(data, size, sender, bundleTimeTag(data), false);
}

void dorvuServer::replayBundle(const char* data, size_t size, const Endpoint& sender)
{
    // The session applied this bundle in this pass: apply it now, whatever
    // its time tag. Its later nested bundles have records of their own.
    char problem[160];
    if (size > kReceiveBufferSize || !checkBundle(data, size, problem, sizeof problem))
        return;
    applyBundleElements(data, size, sender, bundleTimeTag(data), true);
}

void dorvuServer::applyBundleElements(const char* data, size_t size, const Endpoint& sender,
                                      NtpTime due, bool replaying)
{
    try {
        const osc::ReceivedPacket packet(data, size);
        const osc::ReceivedBundle bundle(packet);
        for (auto element = bundle.ElementsBegin(); element != bundle.ElementsEnd(); ++element) {
            const char* contents = element->Contents();
            const auto contentSize = static_cast<size_t>(element->Size());
            if (!element->IsBundle()) {
                handleCheckedMessage(contents, contentSize, sender);
                continue;
            }
            // A nested bundle due no later than the one that holds it is
            // part of it; one due later waits for its own time.
            const NtpTime nestedDue = bundleTimeTag(contents);
            if (nestedDue <= due)
                applyBundleElements(contents, contentSize, sender, due, replaying);
            else if (!replaying)
                holdBundle(nestedDue, contents, contentSize, sender);
        }
    } catch (const osc::Exception& e) {
        // The checks leave the library nothing to refuse; should they miss
        // something, the rest of the bundle is dropped, never the server.
        ++counts_.malformed;
        std::printf("WARNING: dorvuServer dropped the rest of a bundle of %zu bytes from %s: %s\n",
                    size, addressText(sender.address).text, e.what());
    }
}

void dorvuServer::holdBundle(NtpTime due, const char* data, size_t size, const Endpoint& sender)
{
    if (heldBundles_.hold(due, data, size, sender))
        return;
    // One line when the queue fills, and no more until it has drained to
    // half and ten seconds have passed: a flood never floods the console.
    if (heldOverflowReported_)
        return;
    heldOverflowReported_ = true;
    heldOverflowNanos_ = passClockNanos();
    std::printf("WARNING: dorvuServer holds as many bundles for later as it can (%zu bundles, "
                "%zu of %zu bytes); dropped a bundle of %zu bytes from %s, and drops further "
                "bundles without a line until half the room is free, and 10 s at least\n",
                heldBundles_.count(), heldBundles_.bytes(), heldBundles_.maxBytes(), size,
                addressText(sender.address).text);
}

void dorvuServer::releaseDueBundles()
{
    size_t size = 0;
    Endpoint sender;
    while (heldBundles_.takeDue(passStartNtp_, bundleScratch_.data(), bundleScratch_.size(), size,
                                sender))
        applyBundle(bundleScratch_.data(), size, sender);
    constexpr int64_t kOverflowLineNanos = 10 * int64_t{1000000000};
    if (heldOverflowReported_ && heldBundles_.count() <= heldBundles_.maxCount() / 2 &&
        heldBundles_.bytes() <= heldBundles_.maxBytes() / 2 &&
        passClockNanos() - heldOverflowNanos_ >= kOverflowLineNanos)
        heldOverflowReported_ = false;
}

void dorvuServer::sendTime(const ClientId& client)
{
    // NTP seconds and fraction as the bits of two int32s: most clients read
    // no 64-bit argument.
    char buffer[128];
    osc::OutboundPacketStream packet(buffer, sizeof buffer);
    packet << osc::BeginMessage("client") << "time" << countArgument(passes_)
           << static_cast<int32_t>(static_cast<uint32_t>(passStartNtp_ >> 32))
           << static_cast<int32_t>(static_cast<uint32_t>(passStartNtp_ & 0xFFFFFFFFu))
           << osc::EndMessage;
    replies_.sendTo(client, packet.Data(), packet.Size());
}

} // namespace dorvu
