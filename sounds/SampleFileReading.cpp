// Taking a block's frames from the reader: from the shared decoded file or
// the sound's ring, looping or ending, reduced to one channel, and brought to
// the output rate.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "audio/ConsoleText.h"
#include "audio/SampleReader.h"
#include "sounds/SampleFile.h"
#include "sounds/SampleKernels.h"

namespace dorvu {

void SampleFile::toMono(const int16_t* frames, int64_t count, float* out) const
{
    const int32_t width = stream_->description.channels;
    if (channel >= 0 && channel < width)
        sampleKernels().pickChannel(frames + channel, width, count, out);
    else if (channel == -1)
        sampleKernels().mixChannels(frames, width, 1.0f / static_cast<float>(width), count, out);
    else
        std::fill(out, out + count, 0.0f);
}

// The system error line for the file, from the pass that reaches the
// failure, as a read there would have printed it (0: the reader printed its
// own line).
SampleFile::Take SampleFile::failedWith(int error)
{
    if (error != 0) {
        errno = error;
        printSystemError(filePath.c_str());
    }
    return Take::failed;
}

SampleFile::Take SampleFile::take(float* out, int64_t count)
{
    for (;;) {
        const Take taken =
            stream_->decoded != nullptr ? takeDecoded(out, count) : takeStreamed(out, count);
        if (taken != Take::dry || !waitForDisk_)
            return taken;
        // No clock to keep up with: wait for the disk.
        bool once = false;
        reader_->waitFor([&once] { return std::exchange(once, true); });
    }
}

SampleFile::Take SampleFile::takeDecoded(float* out, int64_t count)
{
    const DecodedFile& file = *stream_->decoded;
    const int32_t width = file.description.channels;
    int64_t done = 0;
    while (done < count) {
        if (file.failedAt >= 0 && filePosition_ >= file.failedAt)
            return failedWith(file.failedError);
        if (filePosition_ >= file.frames) {
            // Nothing to repeat: a looping empty file fails at once.
            if (looping && file.frames == 0)
                return failedWith(ENODATA);
            if (looping) {
                filePosition_ = 0;
                continue;
            }
            std::fill(out + done, out + count, 0.0f);
            filePosition_ = 0;
            return Take::ended;
        }
        int64_t part = std::min(count - done, file.frames - filePosition_);
        if (file.failedAt >= 0)
            part = std::min(part, file.failedAt - filePosition_);
        toMono(file.samples.data() + filePosition_ * width, part, out + done);
        filePosition_ += part;
        done += part;
    }
    return Take::frames;
}

SampleFile::Take SampleFile::takeStreamed(float* out, int64_t count)
{
    SampleStream& s = *stream_;
    FrameRing& ring = *s.ring;
    if (rewindPending_) {
        if (s.rewindDone.load(std::memory_order_acquire) != rewindsAsked_)
            return Take::dry;
        cursor_ = s.restartIndex.load(std::memory_order_relaxed);
        ring.releaseUpTo(cursor_);
        rewindPending_ = false;
    }
    // Marks of earlier rewinds are stale; they are all older than the ones
    // that count.
    while (const StreamMark* m = s.marks->peek()) {
        if (m->rewind == rewindsAsked_)
            break;
        s.marks->pop();
    }
    // Nothing is given back to the reader until the whole block is there.
    const uint64_t written = cursor_ + ring.availableFrames();
    uint64_t at = cursor_;
    size_t marksPassed = 0;
    int64_t done = 0;
    Take outcome = Take::frames;
    while (done < count) {
        const StreamMark* mark = s.marks->peekAt(marksPassed);
        if (mark != nullptr && at == mark->index) {
            if (mark->kind == StreamMark::end && looping) {
                ++marksPassed;
                continue;
            }
            if (mark->kind == StreamMark::failed || looping) {
                // A read failed, or the file could not start again.
                outcome = failedWith(mark->error);
            } else {
                std::fill(out + done, out + count, 0.0f);
                restartedForGood_ = mark->kind == StreamMark::endForGood;
                outcome = Take::ended;
            }
            ++marksPassed;
            break;
        }
        const uint64_t limit = mark != nullptr ? std::min(mark->index, written) : written;
        if (at == limit)
            return Take::dry;
        const auto part = static_cast<int64_t>(std::min<uint64_t>(
            {static_cast<uint64_t>(count - done), limit - at, ring.contiguousFrom(at)}));
        toMono(ring.frame(at), part, out + done);
        at += static_cast<uint64_t>(part);
        done += part;
    }
    cursor_ = at;
    ring.releaseUpTo(at);
    s.marks->pop(marksPassed);
    return outcome;
}

SampleFile::Take SampleFile::blockValues(float* out)
{
    const ResamplerKind kind = reader_->options().resampler;
    if (kind == ResamplerKind::none || fileRate == outputRate_)
        return pickedValues(out);
    return resampledValues(out);
}

// The nearest earlier file frame, from the block's own file frames: the last
// output frames of a block may reach one past them, and take the last one
// instead.
SampleFile::Take SampleFile::pickedValues(float* out)
{
    const int64_t n = fileFramesPerBlock;
    // Equal rates copy one file frame to one output frame: straight out.
    if (fileRate == outputRate_)
        return take(out, n);
    float* frames = stream_->window.data();
    const Take taken = take(frames, n);
    if (taken == Take::dry || taken == Take::failed)
        return taken;
    const int64_t last = n - 1;
    for (int64_t i = 0; i < outputFrames_; ++i)
        out[i] = frames[std::min(i * fileRate / outputRate_, last)];
    return taken;
}

// The resampler reads the file as one continuous signal: a window of mono
// frames carries the frames around the block's positions from one block to
// the next, and the position keeps its fraction.
SampleFile::Take SampleFile::resampledValues(float* out)
{
    const ResamplerKind kind = reader_->options().resampler;
    const SincFilter* filter = stream_->sinc.get();
    const int64_t before = framesBefore(kind, filter);
    const int64_t after = framesAfter(kind, filter);
    const uint64_t step = resampleStep(fileRate, outputRate_);
    float* window = stream_->window.data();
    if (windowFresh_) {
        // Before the file's first frame there is silence.
        std::fill(window, window + before, 0.0f);
        windowFrames_ = before;
        windowPosition_ = static_cast<uint64_t>(before) << kFractionBits;
        windowFresh_ = false;
    }
    const uint64_t last = positionAfter(windowPosition_, step, outputFrames_ - 1);
    const int64_t needed =
        static_cast<int64_t>(last >> kFractionBits) + after + 1 - windowFrames_;
    Take taken = Take::frames;
    if (needed > 0) {
        taken = take(window + windowFrames_, needed);
        if (taken == Take::dry || taken == Take::failed)
            return taken;
        windowFrames_ += needed;
    }
    resample(sampleKernels(), kind, filter, window, windowPosition_, step, out, outputFrames_);
    // Frames no later block reads leave the window.
    const uint64_t next = positionAfter(windowPosition_, step, outputFrames_);
    const int64_t gone = std::max<int64_t>(0, static_cast<int64_t>(next >> kFractionBits) - before);
    std::memmove(window, window + gone, static_cast<size_t>(windowFrames_ - gone) * sizeof(float));
    windowFrames_ -= gone;
    windowPosition_ = next - (static_cast<uint64_t>(gone) << kFractionBits);
    if (taken == Take::ended)
        windowFresh_ = true;
    return taken;
}

} // namespace dorvu
