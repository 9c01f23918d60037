/*
 * Mixes one block in three calls: beginBlock clears this block's part of the bed and both ear
 * outputs; addSound glides each sound's gains into the ambisonic bed or renders it through a
 * direct slot; finishBlock drains idle slots, decodes the bed, writes both ears and assigns slots
 * for the next block. Every input buffer keeps taps - 1 older samples ahead of the block so
 * convolution can reach back, and keepHistoryTail carries them over. addSound's ranking gathers
 * the loudest ids; chooseNextDirect turns them into slot changes that take effect in the following
 * block.
 */
#include "spatial/BinauralMixer.h"

#include <algorithm>

#include "spatial/Convolution.h"

namespace dorvu {

namespace {

// A sound that renders directly keeps its place until another is this much
// louder, so that two sounds near the limit do not trade places every block.
constexpr float kIncumbentMargin = 1.25f;

// True when every gain is exactly zero, so a sound that was and stays silent in the bed costs no
// work.
bool isZero(const AmbisonicGains& g)
{
    return std::all_of(g.begin(), g.end(), [](float x) { return x == 0.0f; });
}

} // namespace

BinauralMixer::BinauralMixer(const HrtfSet& set, int32_t frames, int32_t directCount)
    : set_(set), frames_(frames), taps_(static_cast<size_t>(set.length())),
      bed_(static_cast<size_t>(kAmbisonicChannels)), slots_(static_cast<size_t>(directCount))
{
    // Each history is taps - 1 older samples followed by one block, so the block's convolution can
    // read back that far; e.g. 256 taps and 128 frames give 383 floats.
    const size_t f = static_cast<size_t>(frames);
    const size_t span = taps_ - 1 + f;
    for (auto& channel : bed_)
        channel.assign(span, 0.0f);
    for (DirectSlot& slot : slots_) {
        slot.history.assign(span, 0.0f);
        for (int ear = 0; ear < 2; ++ear) {
            slot.filter[ear].assign(taps_, 0.0f);
            slot.nextFilter[ear].assign(taps_, 0.0f);
        }
    }
    // One more than the slot count because rank inserts before it pops, so the list never
    // reallocates during a block.
    best_.reserve(slots_.size() + 1);
    for (int ear = 0; ear < 2; ++ear) {
        out_[static_cast<size_t>(ear)].assign(f, 0.0f);
        scratch_[static_cast<size_t>(ear)].assign(f, 0.0f);
    }
    ramp_.resize(f);
    // The ramp runs from 1/frames up to exactly 1 on the last sample (0.25, 0.5, 0.75, 1 for four
    // frames), so every glide ends on its target.
    for (size_t n = 0; n < f; ++n)
        ramp_[n] = static_cast<float>(n + 1) / static_cast<float>(frames);
}

void BinauralMixer::beginBlock()
{
    // Only the block part is cleared; the first taps - 1 samples are the previous block's tail.
    for (auto& channel : bed_)
        std::fill(channel.begin() + static_cast<std::ptrdiff_t>(taps_ - 1), channel.end(), 0.0f);
    for (auto& ear : out_)
        std::fill(ear.begin(), ear.end(), 0.0f);
    // Slot histories stay: renderDirect overwrites the block part, and touched tells finishBlock
    // which slots got no input.
    for (DirectSlot& slot : slots_)
        slot.touched = false;
    best_.clear();
}

BinauralMixer::DirectSlot* BinauralMixer::activeSlot(int32_t id)
{
    // Draining slots are not found, so a sound whose slot is draining is handled as a bed sound.
    for (DirectSlot& slot : slots_) {
        if (slot.state == SlotState::active && slot.id == id)
            return &slot;
    }
    return nullptr;
}

void BinauralMixer::addSound(int32_t id, BinauralVoice& voice, const float* mono, float gain,
                             const Vec3& direction)
{
    DirectSlot* slot = activeSlot(id);
    // A leaving slot renders one last block only to fade out, so its sound counts as a bed sound
    // and ranks without the margin.
    const bool direct = slot != nullptr && !slot->leaving;
    // Only a sound already rendered directly gets the margin: at gain 0.8 it ranks as 1.0 and is
    // displaced only by a sound scoring above 1.0.
    rank(id, slot != nullptr && direct ? gain * kIncumbentMargin : gain);

    AmbisonicGains target{};
    // A direct sound's bed target stays zero, so its bed gains fade out in the same block its
    // direct rendering fades in.
    if (!direct) {
        const bool hasDirection = direction.x != 0.0f || direction.y != 0.0f ||
                                  direction.z != 0.0f;
        if (hasDirection) {
            target = sphericalHarmonics(direction);
            for (float& g : target)
                g *= gain;
        } else {
            // Without a direction only the omnidirectional channel carries the sound.
            target[0] = gain;
        }
    }
    if (!isZero(voice.bed) || !isZero(target)) {
        const size_t f = static_cast<size_t>(frames_);
        for (size_t c = 0; c < static_cast<size_t>(kAmbisonicChannels); ++c) {
            const float from = voice.bed[c];
            const float step = target[c] - from;
            if (from == 0.0f && step == 0.0f)
                continue;
            float* x = bed_[c].data() + (taps_ - 1);
            for (size_t n = 0; n < f; ++n)
                x[n] += mono[n] * (from + step * ramp_[n]);
        }
    }
    // Stored so the next block's glide starts where this one ended.
    voice.bed = target;

    if (slot != nullptr) {
        // The direct gain glides from last block's direct gain (zero if the sound was in the bed)
        // to this gain, or to zero when the slot is leaving.
        renderDirect(*slot, mono, voice.direct ? voice.directGain : 0.0f, direct ? gain : 0.0f,
                     direction);
        // No longer active, the slot gets no input next block and that block's finishBlock drains
        // it.
        if (slot->leaving)
            slot->state = SlotState::draining;
    }
    voice.direct = direct;
    voice.directGain = direct ? gain : 0.0f;
}

void BinauralMixer::renderDirect(DirectSlot& slot, const float* mono, float fromGain,
                                 float toGain, const Vec3& direction)
{
    const size_t f = static_cast<size_t>(frames_);
    float* x = slot.history.data() + (taps_ - 1);
    const float step = toGain - fromGain;
    // Overwritten, not added: a slot carries one sound, and the samples before x still hold its
    // past.
    for (size_t n = 0; n < f; ++n)
        x[n] = mono[n] * (fromGain + step * ramp_[n]);
    slot.touched = true;

    // A sound without a direction keeps the filter it had, or straight ahead.
    const bool hasDirection = direction.x != 0.0f || direction.y != 0.0f || direction.z != 0.0f;
    if (hasDirection || !slot.hasFilter) {
        set_.responses(hasDirection ? direction : Vec3{0.0f, 0.0f, -1.0f},
                       slot.nextFilter[0].data(), slot.nextFilter[1].data());
    } else {
        slot.nextFilter[0] = slot.filter[0];
        slot.nextFilter[1] = slot.filter[1];
    }
    for (size_t ear = 0; ear < 2; ++ear) {
        float* out = out_[ear].data();
        // An unmoved sound skips the second convolution and the crossfade.
        const bool same = slot.hasFilter && slot.filter[ear] == slot.nextFilter[ear];
        if (!slot.hasFilter || same) {
            addConvolution(x, slot.nextFilter[ear].data(), taps_, out, f);
            continue;
        }
        // Old filter to new across the block: old + r (new - old).
        float* oldOut = scratch_[0].data();
        float* newOut = scratch_[1].data();
        std::fill(oldOut, oldOut + f, 0.0f);
        std::fill(newOut, newOut + f, 0.0f);
        // Convolution is linear, so fading between the two filters' outputs equals filtering with
        // old + r (new - old); each ear reuses both scratch buffers because its result is added to
        // out at once.
        addConvolution(x, slot.filter[ear].data(), taps_, oldOut, f);
        addConvolution(x, slot.nextFilter[ear].data(), taps_, newOut, f);
        for (size_t n = 0; n < f; ++n)
            out[n] += oldOut[n] + ramp_[n] * (newOut[n] - oldOut[n]);
    }
    // Swapping keeps both vectors' storage; nextFilter becomes the buffer the next block writes
    // into.
    std::swap(slot.filter[0], slot.nextFilter[0]);
    std::swap(slot.filter[1], slot.nextFilter[1]);
    slot.hasFilter = true;
    // Must come after the convolutions, which read the samples before the block.
    keepHistoryTail(slot.history);
}

// The filter of a direct rendering that ended rings out: the last samples
// still in its history, with silence after them.
void BinauralMixer::drain(DirectSlot& slot)
{
    const size_t f = static_cast<size_t>(frames_);
    float* x = slot.history.data() + (taps_ - 1);
    // With the block's input zeroed only the older taps - 1 samples reach the output: the tail the
    // filter still owes, all of it in one block.
    std::fill(x, x + f, 0.0f);
    if (slot.hasFilter) {
        for (size_t ear = 0; ear < 2; ++ear)
            addConvolution(x, slot.filter[ear].data(), taps_, out_[ear].data(), f);
    }
    // Cleared whole so a sound that later takes this slot starts from silence.
    std::fill(slot.history.begin(), slot.history.end(), 0.0f);
    slot.id = -1;
    slot.state = SlotState::free;
    slot.leaving = false;
    slot.hasFilter = false;
}

void BinauralMixer::keepHistoryTail(std::vector<float>& history) const
{
    const size_t f = static_cast<size_t>(frames_);
    // Moves the last taps - 1 samples to the front; the destination starts before the source,
    // which std::copy allows.
    std::copy(history.begin() + static_cast<std::ptrdiff_t>(f), history.end(), history.begin());
}

void BinauralMixer::rank(int32_t id, float score)
{
    const size_t limit = slots_.size();
    // The negated comparison also rejects a score that is not a number.
    if (limit == 0 || !(score > 0.0f))
        return;
    if (best_.size() == limit && score <= best_.back().score)
        return;
    // Inserted before the first lower score, so equal scores keep the earlier arrival ahead; limit
    // 2, list 5, 3 and score 4 give 5, 4, 3, then 3 is dropped.
    auto at = std::find_if(best_.begin(), best_.end(),
                           [score](const Candidate& c) { return score > c.score; });
    best_.insert(at, Candidate{id, score});
    if (best_.size() > limit)
        best_.pop_back();
}

void BinauralMixer::finishBlock(float* left, float* right)
{
    // Drains come before chooseNextDirect so the slots they free can be handed out in the same
    // call.
    for (DirectSlot& slot : slots_) {
        // A sound that stopped, or left in an earlier block, rings out now.
        if (slot.state != SlotState::free && !slot.touched)
            drain(slot);
    }
    const size_t f = static_cast<size_t>(frames_);
    for (size_t c = 0; c < static_cast<size_t>(kAmbisonicChannels); ++c) {
        const float* x = bed_[c].data() + (taps_ - 1);
        for (size_t ear = 0; ear < 2; ++ear)
            addConvolution(x, set_.bedDecoder(static_cast<int>(ear), static_cast<int>(c)), taps_,
                           out_[ear].data(), f);
        keepHistoryTail(bed_[c]);
    }
    std::copy(out_[0].begin(), out_[0].end(), left);
    std::copy(out_[1].begin(), out_[1].end(), right);
    // The choice takes effect in the next block's addSound calls.
    chooseNextDirect();
}

void BinauralMixer::chooseNextDirect()
{
    auto chosen = [this](int32_t id) {
        return std::any_of(best_.begin(), best_.end(),
                           [id](const Candidate& c) { return c.id == id; });
    };
    for (DirectSlot& slot : slots_) {
        if (slot.state == SlotState::active && !chosen(slot.id))
            slot.leaving = true;
    }
    // A candidate that finds no free slot, as while others still fade out, stays in the bed and
    // can be assigned after a later block.
    for (const Candidate& c : best_) {
        if (activeSlot(c.id) != nullptr)
            continue;
        for (DirectSlot& slot : slots_) {
            if (slot.state == SlotState::free) {
                slot.id = c.id;
                slot.state = SlotState::active;
                slot.leaving = false;
                // With no filter the first block convolves the new direction's responses without a
                // crossfade, while its gain fades in from zero.
                slot.hasFilter = false;
                break;
            }
        }
    }
}

} // namespace dorvu
