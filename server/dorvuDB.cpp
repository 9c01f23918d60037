#include "server/dorvuDB.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "server/ChannelLevels.h"
#include "server/ReplyTransport.h"
#include "sounds/SampleConversion.h"

namespace dorvu {

namespace {

int16_t saturate(int32_t v)
{
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// Truncation toward zero of the gained sample, then saturation.
int16_t gainedSample(int32_t v, float gain)
{
    return toSample(static_cast<double>(v) * gain);
}

template <typename T>
int32_t firstEmptySlot(const std::vector<std::unique_ptr<T>>& slots)
{
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i])
            return static_cast<int32_t>(i);
    }
    return -1;
}

template <typename T>
void lowerTop(const std::vector<std::unique_ptr<T>>& slots, int32_t& top)
{
    while (top >= 0 && !slots[static_cast<size_t>(top)])
        --top;
}

} // namespace

dorvuDB::dorvuDB(int32_t blockSize, AudioStreams* audio, ClientReplies* replies)
    : mixBuffer(static_cast<size_t>(blockSize)), sounds(kSlots), listeners(kSlots),
      soundPeaks(kSlots), blockSize_(blockSize), audio_(audio), replies_(replies),
      accumulator_(static_cast<size_t>(blockSize))
{
    searchPath_.reserve(kSearchPathCapacity);
}

void dorvuDB::addSound(std::unique_ptr<ASound> sound)
{
    const int32_t slot = firstEmptySlot(sounds);
    if (slot < 0) {
        std::fprintf(stderr, "ERROR: dorvuDB::addSound() - list is full; cannot add new sound\n");
        return;
    }
    sounds[static_cast<size_t>(slot)] = std::move(sound);
    topSound = std::max(topSound, slot);
}

void dorvuDB::addListener(std::unique_ptr<Listener> listener)
{
    const int32_t slot = firstEmptySlot(listeners);
    if (slot < 0) {
        std::fprintf(stderr,
                     "ERROR: dorvuDB::addListener() - list is full; cannot add new listener\n");
        return;
    }
    listeners[static_cast<size_t>(slot)] = std::move(listener);
    topListener = std::max(topListener, slot);
}

ASound* dorvuDB::findSound(int32_t handle) const
{
    for (int32_t i = 0; i <= topSound; ++i) {
        ASound* sound = sounds[static_cast<size_t>(i)].get();
        if (sound != nullptr && sound->handle == handle)
            return sound;
    }
    return nullptr;
}

Listener* dorvuDB::findListener(int32_t handle) const
{
    for (int32_t i = 0; i <= topListener; ++i) {
        Listener* listener = listeners[static_cast<size_t>(i)].get();
        if (listener != nullptr && listener->handle == handle)
            return listener;
    }
    return nullptr;
}

void dorvuDB::addPath(const char* directory)
{
    const size_t needed = std::strlen(directory) + (searchPath_.empty() ? 0 : 1);
    if (searchPath_.size() + needed > kSearchPathCapacity) {
        std::fprintf(stderr,
                     "ERROR: dorvuDB::addPath() - search path is full (%zu characters); "
                     "cannot add \"%s\"\n",
                     kSearchPathCapacity, directory);
        return;
    }
    if (!searchPath_.empty())
        searchPath_ += ':';
    searchPath_ += directory;
}

void dorvuDB::reset()
{
    for (int32_t i = 0; i <= topSound; ++i) {
        auto& slot = sounds[static_cast<size_t>(i)];
        if (slot) {
            slot->kill();
            slot.reset();
        }
    }
    for (int32_t i = 0; i <= topListener; ++i)
        listeners[static_cast<size_t>(i)].reset();
    topSound = -1;
    topListener = -1;
}

void dorvuDB::sendReply(int32_t listenerHandle, const osc::OutboundPacketStream& packet)
{
    if (listenerHandle <= 0 || replies_ == nullptr)
        return;
    if (const Listener* listener = findListener(listenerHandle))
        replies_->sendTo(listener->clientAddress, packet.Data(), packet.Size());
}

uint32_t dorvuDB::nextNoiseValue()
{
    // xorshift32: fixed start, so every run draws the same noise.
    noiseState_ ^= noiseState_ << 13;
    noiseState_ ^= noiseState_ >> 17;
    noiseState_ ^= noiseState_ << 5;
    return noiseState_ >> 16;
}

void dorvuDB::removeKilled()
{
    // Both tops are read afresh at each step: removal lowers them.
    for (int32_t i = 0; i <= topSound || i <= topListener; ++i) {
        const auto index = static_cast<size_t>(i);
        if (i <= topSound && sounds[index] && sounds[index]->isKilled()) {
            sounds[index].reset();
            if (i == topSound)
                lowerTop(sounds, topSound);
        }
        if (i <= topListener && listeners[index] && listeners[index]->isKilled()) {
            listeners[index].reset();
            if (i == topListener)
                lowerTop(listeners, topListener);
        }
    }
}

void dorvuDB::mix()
{
    std::fill(accumulator_.begin(), accumulator_.end(), 0);
    removeKilled();
    // Every listener moves before any sound renders.
    for (int32_t i = 0; i <= topListener; ++i) {
        if (Listener* listener = listeners[static_cast<size_t>(i)].get())
            listener->updateListener();
    }
    for (int32_t i = 0; i <= topSound; ++i) {
        ASound* sound = sounds[static_cast<size_t>(i)].get();
        if (sound == nullptr || !sound->isPlaying())
            continue;
        const int16_t* block = sound->render();
        if (measureSoundPeaks)
            soundPeaks[static_cast<size_t>(i)] = block ? blockPeak(block, blockSize_) : 0.0f;
        if (block == nullptr)
            continue;
        int32_t* sum = accumulator_.data();
        for (int32_t s = 0; s < blockSize_; ++s)
            sum[s] += block[s];
    }
    applyMasterGain();
}

void dorvuDB::applyMasterGain()
{
    int16_t* out = mixBuffer.data();
    const int32_t* sum = accumulator_.data();
    if (masterGain == 1.0f) {
        for (int32_t s = 0; s < blockSize_; ++s)
            out[s] = saturate(sum[s]);
        return;
    }
    for (int32_t s = 0; s < blockSize_; ++s)
        out[s] = gainedSample(sum[s], masterGain);
}

} // namespace dorvu
