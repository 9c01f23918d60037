// Files that fit the cache, on the reader thread: shared when decoded
// already, otherwise decoded whole a few reads per round, so that the rings
// of streamed files are refilled between those reads however long the file.
#include <algorithm>
#include <cerrno>
#include <utility>

#include "audio/SampleReader.h"
#include "audio/SampleReaderWork.h"

namespace dorvu {

namespace {

// Reads of the file being decoded per round of the reader (of
// kReadChunkFrames frames each): what a streamed file may have to wait for
// its refill, besides the other streams' refills.
constexpr int kDecodeReadsPerRound = 4;

} // namespace

void SampleReader::becomeReady(Work& work, DecodedFile* entry)
{
    cache_.acquire(entry);
    work.entry = entry;
    work.stream->decoded = entry;
    publishCounts();
    work.stream->state.store(SampleStream::ready, std::memory_order_release);
}

bool SampleReader::shareOrDecode(Work& work)
{
    const SampleStream& s = *work.stream;
    const FileVersion version = work.file->version();
    if (DecodedFile* found = cache_.find(version, s.isRaw)) {
        closeFile(*work.file, work.counted);
        becomeReady(work, found);
        return true;
    }
    // Another stream's decoding of the same file serves this one too.
    if (Decode* decoding = decodeOf(version, s.isRaw)) {
        closeFile(*work.file, work.counted);
        work.decode = decoding;
        ++decoding->waiting;
        return true;
    }
    const SampleDescription& d = work.file->description();
    const int64_t claimed = work.file->frameCount();
    const size_t claimedBytes =
        static_cast<size_t>(claimed) * static_cast<size_t>(d.channels) * sizeof(int16_t);
    if (!cache_.reserve(claimedBytes))
        return false;
    auto decode = std::make_unique<Decode>();
    decode->file = std::move(work.file);
    work.file = std::make_unique<SampleFileAccess>();
    decode->counted = std::exchange(work.counted, false);
    decode->reserved = claimedBytes;
    // A header may promise more or fewer frames than the file holds: it is
    // read to its real end, but never past what the cache would hold.
    decode->most = static_cast<int64_t>(cache_.limitBytes() / sizeof(int16_t) /
                                        static_cast<size_t>(d.channels));
    decode->entry = std::make_unique<DecodedFile>();
    decode->entry->version = version;
    decode->entry->isRaw = s.isRaw;
    decode->entry->description = d;
    decode->entry->samples.resize(static_cast<size_t>(claimed) * static_cast<size_t>(d.channels));
    decode->waiting = 1;
    work.decode = decode.get();
    decodes_.push_back(std::move(decode));
    return true;
}

SampleReader::Decode* SampleReader::decodeOf(const FileVersion& version, bool isRaw)
{
    for (const auto& decode : decodes_) {
        if (decode->entry->version == version && decode->entry->isRaw == isRaw)
            return decode.get();
    }
    return nullptr;
}

// A stream that waited for a decoding is gone; a decoding that nothing waits
// for any more is given up.
void SampleReader::stopWaiting(Work& work)
{
    Decode* decode = std::exchange(work.decode, nullptr);
    if (decode == nullptr || --decode->waiting > 0)
        return;
    closeFile(*decode->file, decode->counted);
    cache_.unreserve(decode->reserved);
    decodes_.erase(std::find_if(decodes_.begin(), decodes_.end(),
                                [decode](const auto& d) { return d.get() == decode; }));
}

void SampleReader::advanceDecodes()
{
    if (decodes_.empty())
        return;
    Decode& decode = *decodes_.front();
    for (int r = 0; r < kDecodeReadsPerRound; ++r) {
        const DecodeStep step = decodeStep(decode);
        if (step != DecodeStep::more) {
            finishDecode(decode, step);
            decodes_.erase(decodes_.begin());
            return;
        }
    }
}

SampleReader::DecodeStep SampleReader::decodeStep(Decode& decode)
{
    DecodedFile& entry = *decode.entry;
    const int64_t channels = entry.description.channels;
    // Longer than the header said, and too long to keep.
    if (decode.got == decode.most)
        return DecodeStep::tooLong;
    const auto room = static_cast<size_t>((decode.got + kReadChunkFrames) * channels);
    if (entry.samples.size() < room)
        entry.samples.resize(room);
    readDelay();
    const int64_t n = decode.file->read(entry.samples.data() + decode.got * channels,
                                        std::min(kReadChunkFrames, decode.most - decode.got));
    if (n == 0)
        return DecodeStep::finished;
    if (n == SampleFileAccess::kWouldBlock)
        return DecodeStep::more;
    if (n < 0) {
        // Playing stops here, with the system error line.
        entry.failedAt = decode.got;
        entry.failedError = n == SampleFileAccess::kGivenUp ? 0 : errno;
        return DecodeStep::finished;
    }
    decode.got += n;
    countRead();
    return DecodeStep::more;
}

void SampleReader::finishDecode(Decode& decode, DecodeStep step)
{
    closeFile(*decode.file, decode.counted);
    cache_.unreserve(decode.reserved);
    DecodedFile* entry = nullptr;
    if (step == DecodeStep::finished) {
        DecodedFile& e = *decode.entry;
        e.frames = decode.got;
        e.samples.resize(static_cast<size_t>(decode.got * e.description.channels));
        e.samples.shrink_to_fit();
        entry = cache_.insert(std::move(decode.entry));
    }
    // The waiting streams take the entry, or open the file again to stream
    // it.
    for (auto& work : works_) {
        if (work->decode != &decode)
            continue;
        work->decode = nullptr;
        if (entry != nullptr)
            becomeReady(*work, entry);
        else
            work->mustStream = true;
    }
}

} // namespace dorvu
