#include "audio/SampleReader.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/AudioFileCheck.h"
#include "audio/SampleFileAccess.h"
#include "audio/SampleReaderWork.h"

namespace dorvu {

namespace {

// New streams that may wait for the reader at once: more than the object
// table holds sounds.
constexpr size_t kIncomingCapacity = 65536;
// Ends of a streamed file that may wait in its ring for the sound to reach
// them.
constexpr size_t kMarkCapacity = 256;
// Blocks of file frames a streamed file's ring holds: it is filled whenever
// it has room, so it stays at least two blocks ahead of the sound.
constexpr size_t kRingBlocks = 4;
// How long the reader sleeps between rounds while some file streams, and
// while none does (a new stream, a rewind or a release wakes it at once).
constexpr long kStreamingRoundNanos = 2000000;
constexpr long kIdleRoundNanos = 500000000;

} // namespace

SampleReader::SampleReader(const SampleReaderOptions& options)
    : options_(options), waitForDisk_(options.waitForDisk), incoming_(kIncomingCapacity),
      cache_(options.cacheBytes)
{
    sem_init(&wakeUp_, 0, 0);
    thread_ = std::thread([this] { run(); });
}

SampleReader::~SampleReader()
{
    stopping_.store(true);
    wake();
    thread_.join();
    // Streams the reader never saw, and those it still served.
    while (SampleStream* const* next = incoming_.peek()) {
        delete *next;
        incoming_.pop();
    }
    for (auto& work : works_) {
        closeFile(*work->file, work->counted);
        delete work->stream;
    }
    for (auto& decode : decodes_)
        closeFile(*decode->file, decode->counted);
    sem_destroy(&wakeUp_);
}

bool SampleReader::submit(SampleStream* stream)
{
    if (!incoming_.push(stream))
        return false;
    wake();
    return true;
}

void SampleReader::release(SampleStream* stream)
{
    stream->released.store(true, std::memory_order_release);
    wake();
}

void SampleReader::requestRewind(SampleStream& stream)
{
    stream.rewindRequested.fetch_add(1, std::memory_order_release);
    wake();
}

void SampleReader::wake()
{
    int count = 0;
    // One pending wake-up is enough; more would only spin the reader.
    if (sem_getvalue(&wakeUp_, &count) == 0 && count > 0)
        return;
    sem_post(&wakeUp_);
}

void SampleReader::pause()
{
    std::this_thread::sleep_for(std::chrono::microseconds(20));
}

void SampleReader::run()
{
    while (!stopping_.load()) {
        if (held_.load()) {
            pause();
            continue;
        }
        adoptNewStreams();
        bool anyStreaming = false;
        for (size_t i = 0; i < works_.size();) {
            if (service(*works_[i])) {
                anyStreaming = anyStreaming || works_[i]->streaming;
                ++i;
            } else {
                works_[i] = std::move(works_.back());
                works_.pop_back();
            }
        }
        advanceDecodes();
        publishCounts();
        // More to decode: the next round starts at once.
        if (!decodes_.empty()) {
            while (sem_trywait(&wakeUp_) == 0) {
            }
            continue;
        }
        timespec until {};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += anyStreaming ? kStreamingRoundNanos : kIdleRoundNanos;
        until.tv_sec += until.tv_nsec / 1000000000;
        until.tv_nsec %= 1000000000;
        while (sem_timedwait(&wakeUp_, &until) != 0 && errno == EINTR) {
        }
    }
}

void SampleReader::adoptNewStreams()
{
    while (SampleStream* const* next = incoming_.peek()) {
        auto work = std::make_unique<Work>();
        work->stream = *next;
        incoming_.pop();
        works_.push_back(std::move(work));
    }
}

// False once the stream is gone.
bool SampleReader::service(Work& work)
{
    SampleStream& s = *work.stream;
    if (s.released.load(std::memory_order_acquire)) {
        closeFile(*work.file, work.counted);
        stopWaiting(work);
        if (work.entry != nullptr)
            cache_.release(work.entry);
        delete work.stream;
        return false;
    }
    if (s.state.load(std::memory_order_relaxed) == SampleStream::opening &&
        work.decode == nullptr)
        open(work);
    if (work.streaming)
        fill(work);
    return true;
}

void SampleReader::open(Work& work)
{
    SampleStream& s = *work.stream;
    readDelay();
    if (!work.file->open(s.path, s.isRaw, s.outputRate)) {
        publishCounts();
        s.state.store(SampleStream::failed, std::memory_order_release);
        return;
    }
    openFiles_.fetch_add(1);
    work.counted = true;
    const SampleDescription& d = work.file->description();
    // A block too short to hold one file frame still takes one, so that a
    // file of a very low rate advances and ends.
    const int64_t frames = std::max<int64_t>(
        1, static_cast<int64_t>(s.framesPerOutputBlock) * d.fileRate / s.outputRate);
    const int64_t bytes = frames * d.bytesPerFrame;
    if (bytes > kMaxFileBytesPerBlock) {
        std::fprintf(stderr,
                     "ERROR: \"%s\" would need %lld bytes of file data per block at %d Hz (at "
                     "most %lld are supported)\n",
                     s.path.c_str(), static_cast<long long>(bytes), s.outputRate,
                     static_cast<long long>(kMaxFileBytesPerBlock));
        closeFile(*work.file, work.counted);
        publishCounts();
        s.state.store(SampleStream::failed, std::memory_order_release);
        return;
    }
    s.description = d;
    s.fileFramesPerBlock = static_cast<int32_t>(frames);

    // Room for one block of any resampler: the frames the block steps over,
    // and those the filter reads around them.
    const ResamplerKind kind = options_.resampler;
    if (kind == ResamplerKind::sinc && d.fileRate != s.outputRate)
        s.sinc = sincFilter(d.fileRate, s.outputRate);
    const double step = static_cast<double>(d.fileRate) / s.outputRate;
    const auto stepped = static_cast<int64_t>(std::ceil(s.framesPerOutputBlock * step));
    const int64_t around = framesBefore(kind, s.sinc.get()) + framesAfter(kind, s.sinc.get());
    s.window.assign(static_cast<size_t>(std::max(frames, stepped + 2 * around + 4)), 0.0f);

    const int64_t count = work.file->frameCount();
    const bool fits = !work.mustStream && cache_.limitBytes() > 0 &&
                      work.file->isRegularFile() && count >= 0 &&
                      static_cast<uint64_t>(count) * static_cast<uint64_t>(d.channels) * 2 <=
                          cache_.limitBytes();
    if (fits && shareOrDecode(work))
        return;
    startStreaming(work);
}

void SampleReader::startStreaming(Work& work)
{
    SampleStream& s = *work.stream;
    const size_t ringFrames =
        std::max<size_t>(kRingBlocks * static_cast<size_t>(s.fileFramesPerBlock) + s.window.size(),
                         kReadChunkFrames);
    s.ring = std::make_unique<FrameRing>(ringFrames, s.description.channels);
    s.marks = std::make_unique<SpscRing<StreamMark>>(kMarkCapacity);
    work.streaming = true;
    work.framesSinceStart = 0;
    publishCounts();
    s.state.store(SampleStream::ready, std::memory_order_release);
}

void SampleReader::fill(Work& work)
{
    SampleStream& s = *work.stream;
    if (s.rewindRequested.load(std::memory_order_acquire) !=
        s.rewindDone.load(std::memory_order_relaxed))
        rewind(work);
    FrameRing& ring = *s.ring;
    while (!work.stalled && ring.freeFrames() > 0) {
        size_t granted = 0;
        int16_t* span = ring.writeSpan(static_cast<size_t>(kReadChunkFrames), granted);
        readDelay();
        const int64_t got = work.file->read(span, static_cast<int64_t>(granted));
        if (got > 0) {
            ring.commit(static_cast<size_t>(got));
            countRead();
            work.framesSinceStart += static_cast<uint64_t>(got);
            continue;
        }
        if (got == SampleFileAccess::kWouldBlock)
            return;
        StreamMark mark;
        mark.index = ring.writeIndex();
        mark.rewind = s.rewindDone.load(std::memory_order_relaxed);
        if (got == 0) {
            // The end: the start follows, unless the file cannot be rewound
            // or holds no frame at all.
            if (work.framesSinceStart > 0 && work.file->rewind()) {
                if (!s.marks->push(mark)) {
                    // The sound has many ends still to reach; read on later.
                    work.file->rewind();
                    return;
                }
                work.framesSinceStart = 0;
                continue;
            }
            mark.kind = StreamMark::endForGood;
            mark.error = work.framesSinceStart > 0 ? errno : ENODATA;
        } else {
            mark.kind = StreamMark::failed;
            mark.error = got == SampleFileAccess::kGivenUp ? 0 : errno;
        }
        s.marks->push(mark);
        work.stalled = true;
    }
}

void SampleReader::rewind(Work& work)
{
    SampleStream& s = *work.stream;
    const uint32_t request = s.rewindRequested.load(std::memory_order_acquire);
    work.stalled = false;
    work.framesSinceStart = 0;
    if (!work.file->rewind()) {
        StreamMark mark;
        mark.index = s.ring->writeIndex();
        mark.kind = StreamMark::failed;
        mark.error = errno;
        mark.rewind = request;
        s.marks->push(mark);
        work.stalled = true;
    }
    s.restartIndex.store(s.ring->writeIndex(), std::memory_order_relaxed);
    s.rewindDone.store(request, std::memory_order_release);
}

void SampleReader::readDelay()
{
    const int64_t micros = readDelayMicros_.load(std::memory_order_relaxed);
    if (micros > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
}

void SampleReader::closeFile(SampleFileAccess& file, bool& counted)
{
    file.close();
    if (counted) {
        counted = false;
        openFiles_.fetch_sub(1);
    }
}

std::shared_ptr<const SincFilter> SampleReader::sincFilter(int32_t fileRate, int32_t outputRate)
{
    for (const auto& f : filters_) {
        if (f->fileRate() == fileRate && f->outputRate() == outputRate)
            return f;
    }
    filters_.push_back(std::make_shared<const SincFilter>(fileRate, outputRate));
    return filters_.back();
}

void SampleReader::publishCounts()
{
    cachedBytes_.store(cache_.bytesHeld(), std::memory_order_relaxed);
    cachedFiles_.store(cache_.entryCount(), std::memory_order_relaxed);
}

} // namespace dorvu
