#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include <osc/OscReceivedElements.h>

#include "audio/AudioStreams.h"
#include "server/DatagramSocket.h"
#include "server/HeldBundles.h"
#include "server/JournalReplay.h"
#include "server/JournalWriter.h"
#include "server/NtpTime.h"
#include "server/ReplyTransport.h"
#include "server/ServerSettings.h"
#include "server/ServerStatus.h"
#include "server/SubscriptionPushes.h"
#include "server/UnknownAddressHint.h"
#include "server/dorvuDB.h"

namespace dorvu {

// A failure that keeps the server from starting; main reports it and exits.
class StartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The running server: its settings, streams, object table and sockets, and
// the main loop that ties them together. The same passes serve the live
// server, a render to a file and the in-process tests.
class dorvuServer {
public:
    // The largest datagram the server takes; larger ones are dropped.
    static constexpr size_t kReceiveBufferSize = 4098;
    // Datagrams taken from the socket in one receive call, at most.
    static constexpr int32_t kReceiveBatch = 64;

    // Binds the receive socket on `port`, with a receive queue large enough
    // for bursts. Throws StartupError when the socket cannot be bound.
    static DatagramSocket bindReceiveSocket(int32_t port);

    // Creates the table and takes over a bound receive socket.
    dorvuServer(const ServerSettings& settings, std::unique_ptr<AudioStreams> audio,
                DatagramSocket receiveSocket);
    // The same, binding the receive socket on `udpport` itself.
    dorvuServer(const ServerSettings& settings, std::unique_ptr<AudioStreams> audio);
    ~dorvuServer();
    dorvuServer(const dorvuServer&) = delete;
    dorvuServer& operator=(const dorvuServer&) = delete;

    // Passes until "kill" or a stop request, then shuts down.
    void runMainLoop();
    // One pass: take in messages, mark the input stale, mix, write the block.
    void runPass();
    // Takes in up to `messagesperpass` waiting datagrams (0: all that wait,
    // within a quarter of a pass). Returns the number handled.
    int32_t dispatchMessage();
    // Acts on one received datagram from `sender`.
    void handleDatagram(const char* data, size_t size, const Endpoint& sender);
    // Takes the passes' messages from a journal from now on, instead of the
    // socket; the journal's input blocks too when it holds them.
    void replayFrom(JournalReplay& replay);
    // A datagram of a journal, handled as if it had just been received.
    void replayDatagram(const char* data, size_t size, const Endpoint& sender);
    // A bundle of a journal, applied at once: the session applied it in this pass.
    void replayBundle(const char* data, size_t size, const Endpoint& sender);
    // Kills every sound (completing recordings), closes streams and sockets.
    void shutdown();

    bool running() const { return running_; }
    uint64_t passCount() const { return passes_; }
    // What "server" "status" reports, as of now.
    StatusFields status() const;
    uint16_t port() const { return receiveSocket_.localPort(); }
    dorvuDB& db() { return *db_; }
    AudioStreams& audio() { return *audio_; }
    const ServerSettings& settings() const { return settings_; }
    const SubscriptionPushes& pushes() const { return *pushes_; }
    // The pass clock: passes so far times the block period, in nanoseconds.
    int64_t passClockNanos() const { return static_cast<int64_t>(passes_) * passNanos_; }
    // The NTP time at which the pass in progress (or the next) started: the
    // system clock with `realtime` 1; with `realtime` 0 the system clock at
    // start plus the passes so far times the block period, so that a render
    // comes out the same however fast it runs.
    NtpTime passStartNtp() const { return passStartNtp_; }
    NtpTime ntpAtStart() const { return ntpAtStart_; }
    const HeldBundles& heldBundles() const { return heldBundles_; }

    // The journal being written, or null.
    JournalWriter* journal() { return journal_.get(); }

private:
    // The messages of a pass: from the socket, or from the journal replayed.
    void takeInMessages();
    // Hands the next datagram received to intake, receiving up to `wanted`
    // more first when none is left from the latest receive. False when none
    // waits.
    bool receiveOne(int32_t wanted);
    // Every datagram taken in from the socket passes here: it is journaled,
    // then handled.
    void intake(size_t size, const Endpoint& sender);
    void startJournal();
    void noteSampleFileOpened(const char* path);
    // A datagram (or a bundle's element) that passed the checks, parsed and
    // acted on; the OSC library's exceptions end here with a WARNING.
    void handleCheckedMessage(const char* data, size_t size, const Endpoint& sender);
    void handleMessage(const osc::ReceivedMessage& message, const Endpoint& sender);
    // Bundles: checked, then applied at once when due, else held.
    void takeBundle(const char* data, size_t size, const Endpoint& sender);
    // The one place a bundle is applied, held or not: journaled, then its
    // messages in order.
    void applyBundle(const char* data, size_t size, const Endpoint& sender);
    // The elements of a checked bundle due at `due`, in order: nested
    // bundles due no later are applied with it, later ones held (and, in a
    // replay, left to their own journal record).
    void applyBundleElements(const char* data, size_t size, const Endpoint& sender, NtpTime due,
                             bool replaying);
    void holdBundle(NtpTime due, const char* data, size_t size, const Endpoint& sender);
    // Applies every held bundle due at the start of this pass.
    void releaseDueBundles();
    NtpTime passClockNtp() const;
    void sendTime(const ClientId& client);
    void handleServerCommand(osc::ReceivedMessageArgumentIterator args,
                             osc::ReceivedMessageArgumentIterator end, const ClientId& client);
    void ping(const ClientId& client, osc::ReceivedMessageArgumentIterator args,
              osc::ReceivedMessageArgumentIterator end);
    void createListener(const ClientId& client);
    void sendStatus(const ClientId& client);
    void reportUnknownHandle(const char* kind, int32_t handle);
    void createSound(const char* kind, osc::ReceivedMessageArgumentIterator args);
    void subscribe(osc::ReceivedMessageArgumentIterator args, const ClientId& client);
    void unsubscribe(osc::ReceivedMessageArgumentIterator args, const ClientId& client);
    PushDestination pushDestinationOf(const ClientId& client) const;
    // "client" "handle" -1: the table was full and nothing was made.
    void sendRefusedHandle(const ClientId& client);

    ServerSettings settings_;
    std::unique_ptr<AudioStreams> audio_;
    ReplyTransport replies_;
    std::unique_ptr<dorvuDB> db_;
    std::unique_ptr<SubscriptionPushes> pushes_;
    DatagramSocket receiveSocket_;
    UnknownAddressHint unknownAddressHint_;
    // Room past the largest datagram, kept zero, so no parse reads outside.
    std::array<char, kReceiveBufferSize + 16> receiveBuffer_{};
    // The latest batch from the socket and the next of its datagrams to take
    // in; those the quarter-pass bound left are taken first in the next pass.
    DatagramBatch batch_{kReceiveBatch, kReceiveBufferSize};
    int32_t batchNext_ = 0;
    int64_t passNanos_;
    NtpTime ntpAtStart_;
    NtpTime passStartNtp_;
    HeldBundles heldBundles_;
    // A held bundle is copied here to be applied, so that bundles held
    // while it applies may move the queue's storage.
    std::array<char, kReceiveBufferSize + 16> bundleScratch_{};
    // One overflow line, then none until the queue has drained to half and
    // ten seconds of the pass clock have gone by.
    bool heldOverflowReported_ = false;
    int64_t heldOverflowNanos_ = 0;
    std::unique_ptr<JournalWriter> journal_;
    JournalReplay* replay_ = nullptr;
    bool running_ = true;
    bool shutDown_ = false;
    uint64_t passes_ = 0;
    PassTiming passTiming_;
    IntakeCounts counts_;
};

// Set from a signal handler: the main loop stops after the pass in progress.
void requestStop();
bool stopRequested();

} // namespace dorvu
