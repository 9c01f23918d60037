/*
 * Implements the server's startup, its pass loop and its shutdown. Construction takes or binds the
 * receive socket, builds the object table over the reply transport, derives the pass period from
 * the block size, and starts a journal when one is asked for outside a replay. Each runPass takes
 * in messages (from the socket, or from a replay), mixes, sends any pushes that are due and writes
 * the output block. runMainLoop repeats passes until running_ clears, and shutdown does its work
 * once whichever path calls it.
 */
#include "server/dorvuServer.h"

#include "audio/PortAudioDevices.h"
#include "server/MonotonicClock.h"
#include "spatial/KernelPath.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace dorvu {

namespace {

// volatile sig_atomic_t makes the write in the signal handler and the read in the loop well
// defined; nothing shown clears it.
volatile std::sig_atomic_t stopSignal = 0;

// Bursts of messages queue in the kernel rather than being dropped.
constexpr int kReceiveQueueBytes = 1 << 20;

} // namespace

void requestStop()
{
    stopSignal = 1;
}

bool stopRequested()
{
    return stopSignal != 0;
}

// errno is read right after the failing call, before anything else can change it. A receive queue
// smaller than asked for only draws a warning.
DatagramSocket dorvuServer::bindReceiveSocket(int32_t port)
{
    DatagramSocket socket;
    if (!socket.open() || !socket.bind(static_cast<uint16_t>(port))) {
        const std::string reason = std::strerror(errno);
        throw StartupError("unable to bind udp socket to port " + std::to_string(port) + ": " +
                           reason);
    }
    const int granted = socket.setReceiveBufferSize(kReceiveQueueBytes);
    if (granted < kReceiveQueueBytes)
        std::printf("WARNING: the receive queue holds %d bytes, not %d; raise net.core.rmem_max "
                    "so that bursts of messages are not dropped\n",
                    granted, kReceiveQueueBytes);
    return socket;
}

// The socket is bound in the delegated call's argument, so a port that cannot be bound throws
// before any member is built.
dorvuServer::dorvuServer(const ServerSettings& settings, std::unique_ptr<AudioStreams> audio)
    : dorvuServer(settings, std::move(audio), bindReceiveSocket(settings.udpport))
{
}

// db_ takes the address of settings_, the member copy, and pushes_ takes replies_, so both must
// stay declared before them. passNanos_ is the block's frames over the output rate. For example,
// 512 samples over 2 channels at 48000 Hz is 256 frames, or 5333333 ns.
dorvuServer::dorvuServer(const ServerSettings& settings, std::unique_ptr<AudioStreams> audio,
                         DatagramSocket receiveSocket)
    : settings_(settings), audio_(std::move(audio)),
      replies_(settings.udpport, !settings.replay.empty()),
      db_(std::make_unique<dorvuDB>(audio_->blockSize, audio_.get(), &replies_, &settings_)),
      pushes_(std::make_unique<SubscriptionPushes>(replies_)),
      receiveSocket_(std::move(receiveSocket)),
      passNanos_(static_cast<int64_t>(audio_->blockSize / audio_->outputChannels) * 1000000000 /
                 audio_->outputRate),
      ntpAtStart_(ntpNow()), passStartNtp_(ntpAtStart_),
      heldBundles_(HeldBundles::forCount(settings.heldbundles, kReceiveBufferSize))
{
    // Replies leave from the port clients send to, so that clients that
    // filter by the server's address and port accept them.
    replies_.sendFrom(&receiveSocket_);
    receiveSocket_.reportKernelDrops();
    db_->setSampleReaderOptions(sampleReaderOptionsOf(settings_));
    // A replay session writes no journal.
    if (!settings_.journal.empty() && settings_.replay.empty())
        startJournal();
}

// If the journal cannot be opened, the session runs without one and the input is left untouched.
// Otherwise the current input is taken out and wrapped: in JournaledInput when journalinput is
// set, else in JournaledInputFailures.
void dorvuServer::startJournal()
{
    journal_ = JournalWriter::open(settings_.journal, journalHeaderFor(settings_, db_->searchPath()));
    if (!journal_)
        return;
    audio_->journal = journal_.get();
    auto input = audio_->replaceInput(nullptr);
    if (settings_.journalinput != 0)
        audio_->replaceInput(
            std::make_unique<JournaledInput>(std::move(input), *journal_, audio_->inputChannels));
    else
        audio_->replaceInput(std::make_unique<JournaledInputFailures>(std::move(input), *journal_));
}

// With journalinput set, the replay supplies the input blocks. Otherwise the live input is taken
// out, passed through failAsRecorded, and put back.
void dorvuServer::replayFrom(JournalReplay& replay)
{
    replay_ = &replay;
    audio_->journal = &replay;
    if (settings_.journalinput != 0)
        audio_->replaceInput(replay.makeInput(audio_->inputChannels));
    else
        audio_->replaceInput(replay.failAsRecorded(audio_->replaceInput(nullptr)));
}

// shutDown_ makes this return at once after runMainLoop has already shut down.
dorvuServer::~dorvuServer()
{
    shutdown();
}

// Scene peaks are measured only while some client subscribes to the scene topic. Timing ends
// before the output write, so time blocked in the write is not counted. passes_ rises after the
// write, so this pass's pushes see the pass clock at its start. A replay clears running_ after its
// last recorded pass.
void dorvuServer::runPass()
{
    const int64_t start = monotonicNanos();
    passStartNtp_ = passClockNtp();
    if (journal_)
        journal_->beginPass(passes_);
    takeInMessages();
    audio_->inputStale = 1;
    db_->measureSoundPeaks = pushes_->table.any(PushTopic::Scene);
    db_->mix();
    // The status walks the table: gathered only when a push of it is due.
    StatusFields fields;
    const bool statusDue = pushes_->table.due(PushTopic::Status, passClockNanos());
    if (statusDue)
        fields = status();
    pushes_->pushDue(passClockNanos(), *db_, settings_, db_->mixBuffer.data(), audio_->blockSize,
                     statusDue ? &fields : nullptr);
    passTiming_.passDone(start, monotonicNanos());
    audio_->writeOutputBlock(db_->mixBuffer.data());
    ++passes_;
    if (replay_ != nullptr && replay_->finishedAfter(passes_))
        running_ = false;
}

// Counts occupied slots up to each top; playing sounds are counted only among occupied sound
// slots.
StatusFields dorvuServer::status() const
{
    StatusFields f;
    for (int32_t slot = 0; slot <= db_->topListener; ++slot)
        f.listeners += db_->listeners[static_cast<size_t>(slot)] != nullptr ? 1 : 0;
    for (int32_t slot = 0; slot <= db_->topSound; ++slot) {
        if (ASound* sound = db_->sounds[static_cast<size_t>(slot)].get()) {
            ++f.sounds;
            f.playing += sound->isPlaying() != 0 ? 1 : 0;
        }
    }
    f.passes = countArgument(passes_);
    f.passMeanMicros = passTiming_.meanMicros();
    f.passLongestMicros = passTiming_.longestMicros();
    f.blockMicros = static_cast<float>(static_cast<double>(passNanos_) / 1000.0);
    f.underflows = countArgument(portAudioUnderflowCount());
    f.received = countArgument(counts_.received);
    f.malformed = countArgument(counts_.malformed);
    f.unknown = countArgument(counts_.unknown);
    f.kernelDrops = countArgument(receiveSocket_.kernelDrops());
    f.sampleDryBlocks = countArgument(db_->sampleDryBlocks());
    f.kernels = kernelPathName(activeKernelPath());
    f.pushesDropped = countArgument(pushes_->pushesDropped());
    return f;
}

void dorvuServer::takeInMessages()
{
    if (replay_ != nullptr) {
        replay_->takeInPass(passes_, *this);
        return;
    }
    // Bundles held for this pass first; then those that the new datagrams
    // hold for a time already come (a nested bundle due after the bundle
    // that holds it waits for its own turn).
    releaseDueBundles();
    dispatchMessage();
    releaseDueBundles();
}

// The stop flag is checked only between passes, so a signal never cuts a pass short.
void dorvuServer::runMainLoop()
{
    running_ = true;
    while (running_) {
        runPass();
        if (stopRequested())
            running_ = false;
    }
    shutdown();
}

// Resetting the table kills every sound before the audio streams and socket close.
void dorvuServer::shutdown()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    db_->reset();
    audio_->close();
    receiveSocket_.close();
    // Last, so that the journal ends after everything the session did.
    if (journal_)
        journal_->finish(passes_);
}

} // namespace dorvu
