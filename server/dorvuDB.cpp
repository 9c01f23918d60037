/*
 * Implements the object table's slot bookkeeping and its mix cycle. Sounds and listeners live in
 * fixed vectors of owned slots. A handle index maps each handle to its slot, and topSound and
 * topListener mark the highest slot that may be occupied, so loops stop there instead of walking
 * every slot. mix() drops killed objects, updates the listeners, and lets each playing sound
 * produce a mono block that the renderer adds into a 32-bit bus. It then stores the bus as
 * saturated 16-bit samples in mixBuffer. Replies are small OSC packets sent to the client of the
 * listener a handle names.
 */
#include "server/dorvuDB.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/ConsoleText.h"
#include "server/ChannelLevels.h"
#include "server/ReplyTransport.h"
#include "sounds/SampleConversion.h"

namespace dorvu {

namespace {

constexpr size_t kReplyBufferSize = 1024;

// Clamps a 32-bit bus sum into the int16 range: 40000 becomes 32767 and -40000 becomes -32768, so
// an overload clips rather than wraps.
int16_t saturate(int32_t v)
{
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// Truncation toward zero of the gained sample, then saturation.
int16_t gainedSample(int32_t v, float gain)
{
    return toSample(static_cast<double>(v) * gain);
}

// Scans from slot 0, so freed low slots are reused before the table grows upward. Returns -1 when
// every slot is occupied, which callers read as full.
template <typename T>
int32_t firstEmptySlot(const std::vector<std::unique_ptr<T>>& slots)
{
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i])
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Moves top down past empty slots until it rests on an occupied one, or on -1 when none is left.
// With slots 0 and 2 occupied and slot 3 just emptied, top goes from 3 to 2.
template <typename T>
void lowerTop(const std::vector<std::unique_ptr<T>>& slots, int32_t& top)
{
    while (top >= 0 && !slots[static_cast<size_t>(top)])
        --top;
}

} // namespace

// Every per-slot vector is sized to kSlots here, so any slot index below kSlots is valid.
// renderer_ is built from defaultSettings_ when no settings are given, and frames_ divides
// blockSize by the renderer's channels. Both depend on member order: defaultSettings_ before
// renderer_ before frames_. For example, 512 samples over 2 channels gives 256 frames.
dorvuDB::dorvuDB(int32_t blockSize, AudioStreams* audio, ClientReplies* replies,
                 const SpatialSettings* settings)
    : mixBuffer(static_cast<size_t>(blockSize)), sounds(kSlots), listeners(kSlots),
      soundPeaks(kSlots), blockSize_(blockSize), audio_(audio), replies_(replies),
      renderer_(makeRenderer(settings != nullptr ? *settings : defaultSettings_, blockSize)),
      frames_(blockSize / renderer_->channels()), soundIndex_(kSlots), listenerIndex_(kSlots),
      monoBlock_(static_cast<size_t>(blockSize)), bus_(static_cast<size_t>(blockSize)),
      soundBus_(static_cast<size_t>(blockSize))
{
    // addPath never lets the size pass this capacity, so its appends stay within the reserved
    // storage.
    searchPath_.reserve(kSearchPathCapacity);
}

// Members would otherwise be destroyed in reverse declaration order, which would destroy
// sampleReader_ before sounds.
dorvuDB::~dorvuDB()
{
    for (auto& slot : sounds)
        slot.reset();
}

// Built on first request with sampleOptions_ as they stand then, so a session with no sample
// sounds never starts a reader.
SampleReader* dorvuDB::sampleReader()
{
    if (!sampleReader_)
        sampleReader_ = std::make_unique<SampleReader>(sampleOptions_);
    return sampleReader_.get();
}

// When the table is full, the sound parameter is destroyed on return. The index entry is made
// before the move, while `sound` still holds the object. topSound only rises here; removeKilled
// lowers it.
void dorvuDB::addSound(std::unique_ptr<ASound> sound)
{
    const int32_t slot = firstEmptySlot(sounds);
    if (slot < 0) {
        std::fprintf(stderr, "ERROR: dorvuDB::addSound() - list is full; cannot add new sound\n");
        return;
    }
    soundIndex_.insert(sound->handle(), slot);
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
    listenerIndex_.insert(listener->handle, slot);
    listeners[static_cast<size_t>(slot)] = std::move(listener);
    topListener = std::max(topListener, slot);
}

// Uses the same scan as addSound, so true means the next add is refused.
bool dorvuDB::soundsFull() const
{
    return firstEmptySlot(sounds) < 0;
}

bool dorvuDB::listenersFull() const
{
    return firstEmptySlot(listeners) < 0;
}

// A negative slot from the index means the handle is not in the table.
ASound* dorvuDB::findSound(int32_t handle) const
{
    const int32_t slot = soundIndex_.find(handle);
    return slot < 0 ? nullptr : sounds[static_cast<size_t>(slot)].get();
}

Listener* dorvuDB::findListener(int32_t handle) const
{
    const int32_t slot = listenerIndex_.find(handle);
    return slot < 0 ? nullptr : listeners[static_cast<size_t>(slot)].get();
}

// `needed` counts the ':' only when the path already has text. With "/a" stored, adding "/b" needs
// 3, giving "/a:/b" of length 5. A directory that would pass the capacity is reported and the path
// is left unchanged.
void dorvuDB::addPath(const char* directory)
{
    const size_t needed = std::strlen(directory) + (searchPath_.empty() ? 0 : 1);
    if (searchPath_.size() + needed > kSearchPathCapacity) {
        std::fprintf(stderr,
                     "ERROR: dorvuDB::addPath() - search path is full (%zu characters); "
                     "cannot add \"%s\"\n",
                     kSearchPathCapacity, consoleText(directory).c_str());
        return;
    }
    if (!searchPath_.empty())
        searchPath_ += ':';
    searchPath_ += directory;
}

// Loops stop at the tops because no slot above them is occupied. Each sound is killed before it is
// destroyed. The handle counters are left as they are.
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
    soundIndex_.clear();
    listenerIndex_.clear();
}

void dorvuDB::sendReply(int32_t listenerHandle, const osc::OutboundPacketStream& packet)
{
    if (listenerHandle <= 0 || replies_ == nullptr)
        return;
    if (const Listener* listener = findListener(listenerHandle))
        replies_->sendTo(listener->client, packet.Data(), packet.Size());
}

// Builds "client" "handle" S in a stack buffer and routes it through sendReply. A sound whose
// listener handle is 0 or less therefore sends no reply.
void dorvuDB::soundCreated(int32_t listenerHandle, int32_t soundHandle)
{
    char buffer[kReplyBufferSize];
    osc::OutboundPacketStream packet(buffer, sizeof buffer);
    packet << osc::BeginMessage("client") << "handle" << soundHandle << osc::EndMessage;
    sendReply(listenerHandle, packet);
}

void dorvuDB::soundReachedEnd(int32_t listenerHandle, int32_t soundHandle)
{
    char buffer[kReplyBufferSize];
    osc::OutboundPacketStream packet(buffer, sizeof buffer);
    packet << osc::BeginMessage("object") << soundHandle << "stop" << osc::EndMessage;
    sendReply(listenerHandle, packet);
}

void dorvuDB::sendAmplitudeReading(int32_t listenerHandle, int32_t soundHandle, float level)
{
    char buffer[kReplyBufferSize];
    osc::OutboundPacketStream packet(buffer, sizeof buffer);
    packet << osc::BeginMessage("object") << soundHandle << "amplitude" << level
           << osc::EndMessage;
    sendReply(listenerHandle, packet);
}

// One walk covers both tables up to the larger top. A killed object's index entry is erased before
// its slot is reset, while its handle can still be read. For example, with topSound 5, slot 2
// alive, slots 3 and 5 killed and slot 4 empty: at 3 the slot is reset, at 5 it is reset and
// topSound falls to 2.
void dorvuDB::removeKilled()
{
    // Both tops are read afresh at each step: removal lowers them.
    for (int32_t i = 0; i <= topSound || i <= topListener; ++i) {
        const auto index = static_cast<size_t>(i);
        if (i <= topSound && sounds[index] && sounds[index]->isKilled()) {
            soundIndex_.erase(sounds[index]->handle());
            sounds[index].reset();
            if (i == topSound)
                lowerTop(sounds, topSound);
        }
        if (i <= topListener && listeners[index] && listeners[index]->isKilled()) {
            listenerIndex_.erase(listeners[index]->handle);
            listeners[index].reset();
            if (i == topListener)
                lowerTop(listeners, topListener);
        }
    }
}

// bus_ is cleared first because renderers add into it. Killed objects are removed before anything
// updates or renders. One PassContext serves the whole block; renderSound overwrites its listener
// and distance gain for each sound.
void dorvuDB::mix()
{
    std::fill(bus_.begin(), bus_.end(), 0);
    removeKilled();
    // Every listener moves before any sound renders.
    for (int32_t i = 0; i <= topListener; ++i) {
        if (Listener* listener = listeners[static_cast<size_t>(i)].get())
            listener->updateListener();
    }
    PassContext pass;
    pass.frames = frames_;
    pass.audio = audio_;
    pass.noise = &noise_;
    renderer_->beginBlock();
    for (int32_t i = 0; i <= topSound; ++i) {
        ASound* sound = sounds[static_cast<size_t>(i)].get();
        if (sound != nullptr && sound->isPlaying())
            renderSound(*sound, i, pass);
    }
    renderer_->finishBlock(frames_, bus_.data());
    applyMasterGain();
}

// The position is smoothed before the distance gain and panning are taken from it. A listener
// handle that names nothing yields a null listener, passed on as is. When produce() returns false,
// nothing reaches the bus.
void dorvuDB::renderSound(ASound& sound, int32_t slot, PassContext& pass)
{
    sound.smoothPosition();
    const Listener* listener = findListener(sound.listenerHandle());
    pass.listener = listener;
    pass.distanceGain = sound.distanceGain(listener);
    if (!sound.produce(pass, monoBlock_.data())) {
        if (measureSoundPeaks)
            soundPeaks[static_cast<size_t>(slot)] = 0.0f;
        return;
    }
    SoundPlacement placement;
    placement.gain = pass.distanceGain;
    placement.panning = sound.panningInput(listener);
    placement.slot = slot;
    placement.handle = sound.handle();
    placement.listener = listener;
    if (!measureSoundPeaks) {
        renderer_->add(placement, monoBlock_.data(), frames_, bus_.data());
        return;
    }
    if (renderer_->mixesAtBlockEnd()) {
        // Binaural sounds reach the bus together: the level is that of the
        // gained mono block, before the ears' filters.
        renderer_->add(placement, monoBlock_.data(), frames_, bus_.data());
        // The peak is the mono peak times the distance gain over 32768, capped at 1. A mono peak
        // of 16384 at gain 0.5 gives 0.25.
        float peak = 0.0f;
        const float* mono = monoBlock_.data();
        for (int32_t f = 0; f < frames_; ++f)
            peak = std::max(peak, std::fabs(mono[f]));
        soundPeaks[static_cast<size_t>(slot)] = std::min(1.0f, peak * pass.distanceGain / 32768.0f);
        return;
    }
    // The sound's own contribution is kept apart for its peak, then summed.
    std::fill(soundBus_.begin(), soundBus_.end(), 0);
    renderer_->add(placement, monoBlock_.data(), frames_, soundBus_.data());
    int32_t peak = 0;
    // Takes the largest magnitude over all channels, adding each sample into bus_ as it goes.
    // Samples -20000 and 12000 give 20000, stored as about 0.61. The value is not capped, so a
    // contribution past full scale reads above 1.
    for (int32_t s = 0; s < blockSize_; ++s) {
        const int32_t v = soundBus_[static_cast<size_t>(s)];
        peak = std::max(peak, v < 0 ? -v : v);
        bus_[static_cast<size_t>(s)] += v;
    }
    soundPeaks[static_cast<size_t>(slot)] = static_cast<float>(peak / 32768.0);
}

// At unity gain each sum is only clamped; otherwise it is scaled through gainedSample. A bus value
// of 50000 clips to 32767 at gain 1, and becomes 25000 at gain 0.5.
void dorvuDB::applyMasterGain()
{
    int16_t* out = mixBuffer.data();
    const int32_t* sum = bus_.data();
    if (masterGain == 1.0f) {
        for (int32_t s = 0; s < blockSize_; ++s)
            out[s] = saturate(sum[s]);
        return;
    }
    for (int32_t s = 0; s < blockSize_; ++s)
        out[s] = gainedSample(sum[s], masterGain);
}

} // namespace dorvu
