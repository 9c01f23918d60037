#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "audio/DecodedCache.h"
#include "audio/FrameRing.h"
#include "audio/Resampler.h"
#include "audio/SampleStream.h"

namespace dorvu {

class SampleFileAccess;

struct SampleReaderOptions {
    // Files whose decoded 16-bit frames fit are decoded once and shared.
    size_t cacheBytes = size_t{64} << 20;
    ResamplerKind resampler = ResamplerKind::none;
    // When set, a pass that finds a file not yet opened or its ring short
    // waits for the reader instead of playing silence: for runs that must
    // come out the same every time (no clock to keep up with).
    bool waitForDisk = false;
};

// The thread that opens, reads and rewinds sample files, so that a pass never
// waits for a disk. A file that fits the cache is decoded once and shared;
// a longer one streams through a ring of decoded frames per sound, kept
// filled ahead of what the sound has played. A file entering the cache is
// decoded a few reads at a time, with the rings refilled in between, so a
// long one never leaves the streams waiting. The main thread talks to it
// through the streams' atomics and a lock-free queue of new streams, and
// takes no lock.
class SampleReader {
public:
    explicit SampleReader(const SampleReaderOptions& options);
    ~SampleReader();
    SampleReader(const SampleReader&) = delete;
    SampleReader& operator=(const SampleReader&) = delete;

    const SampleReaderOptions& options() const { return options_; }
    bool waitsForDisk() const { return waitForDisk_.load(std::memory_order_relaxed); }
    void setWaitForDisk(bool wait) { waitForDisk_.store(wait, std::memory_order_relaxed); }

    // Main thread. Hands a new stream over; the reader owns it from now on
    // and destroys it after `release`. False (and the stream not taken) when
    // the queue of new streams is full.
    bool submit(SampleStream* stream);
    // The sound is done with the stream.
    void release(SampleStream* stream);
    // Asks the stream's file to start again from its first frame.
    void requestRewind(SampleStream& stream);
    // Wakes the reader to open or fill without waiting for its next round.
    void wake();
    // In wait mode, returns once `done` holds, waking the reader meanwhile.
    template <typename Condition>
    void waitFor(Condition&& done)
    {
        while (!done()) {
            wake();
            pause();
        }
    }

    // Blocks that came up empty because a ring ran dry, over all sounds.
    uint64_t dryBlocks() const { return dryBlocks_.load(std::memory_order_relaxed); }
    void countDryBlock() { dryBlocks_.fetch_add(1, std::memory_order_relaxed); }
    // Files the reader holds open now (for streaming or while decoding).
    int32_t openFiles() const { return openFiles_.load(std::memory_order_relaxed); }
    // Entries and bytes in the cache (updated by the reader).
    size_t cachedBytes() const { return cachedBytes_.load(std::memory_order_relaxed); }
    size_t cachedFiles() const { return cachedFiles_.load(std::memory_order_relaxed); }

    // Tests: every read of a file sleeps this long first, as a slow disk
    // would.
    void setReadDelayMicrosForTesting(int64_t micros) { readDelayMicros_.store(micros); }
    // Tests: while held, the reader does nothing, so that what is handed
    // to it meanwhile meets it in one round.
    void holdForTesting(bool hold) { held_.store(hold); }
    // Reads of file data done so far, counted once the frames read are in
    // place: tests pace their passes by the disk's progress with it.
    uint64_t readsDone() const { return readsDone_.load(std::memory_order_acquire); }

private:
    struct Work;
    struct Decode;
    enum class DecodeStep { more, finished, tooLong };

    static void pause();
    void run();
    void adoptNewStreams();
    bool service(Work& work);
    void open(Work& work);
    void becomeReady(Work& work, DecodedFile* entry);
    // A file that fits the cache: shared when decoded already, else decoded
    // (or waited for, when another stream is decoding it). False when there
    // is no room for it.
    bool shareOrDecode(Work& work);
    Decode* decodeOf(const FileVersion& version, bool isRaw);
    void stopWaiting(Work& work);
    // The oldest decoding goes on for a few reads.
    void advanceDecodes();
    DecodeStep decodeStep(Decode& decode);
    void finishDecode(Decode& decode, DecodeStep step);
    void startStreaming(Work& work);
    void fill(Work& work);
    void rewind(Work& work);
    void readDelay();
    void countRead() { readsDone_.fetch_add(1, std::memory_order_release); }
    void closeFile(SampleFileAccess& file, bool& counted);
    std::shared_ptr<const SincFilter> sincFilter(int32_t fileRate, int32_t outputRate);
    void publishCounts();

    SampleReaderOptions options_;
    std::atomic<bool> waitForDisk_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> dryBlocks_{0};
    std::atomic<int32_t> openFiles_{0};
    std::atomic<size_t> cachedBytes_{0};
    std::atomic<size_t> cachedFiles_{0};
    std::atomic<int64_t> readDelayMicros_{0};
    std::atomic<uint64_t> readsDone_{0};
    std::atomic<bool> held_{false};
    SpscRing<SampleStream*> incoming_;
    sem_t wakeUp_;
    // Reader thread only.
    DecodedCache cache_;
    std::vector<std::unique_ptr<Work>> works_;
    // Files being decoded into the cache, oldest first.
    std::vector<std::unique_ptr<Decode>> decodes_;
    std::vector<std::shared_ptr<const SincFilter>> filters_;
    std::thread thread_;
};

} // namespace dorvu
