// Receiving datagrams and acting on them: the server's own commands, and
// messages handed to one listener or one sound by handle.
#include <cstdio>
#include <cstring>
#include <ctime>

#include <osc/OscOutboundPacketStream.h>

#include "audio/ConsoleText.h"
#include "server/ArgumentRead.h"
#include "server/AddressForm.h"
#include "server/CommandName.h"
#include "server/FiniteValues.h"
#include "server/ObjectCommands.h"
#include "server/MonotonicClock.h"
#include "server/OscBundle.h"
#include "server/OscDatagram.h"
#include "server/dorvuServer.h"
#include "sounds/Amplitude.h"
#include "sounds/RecordFile.h"
#include "sounds/SampleFile.h"
#include "sounds/Tone.h"
#include "sounds/WhiteNoise.h"

namespace dorvu {

namespace {

constexpr size_t kReplyBufferSize = 1024;

// The address and the first two arguments of a message, as a console line
// shows them: "object" 3 "position".
void describeMessage(const osc::ReceivedMessage& message, char* out, size_t outSize)
{
    int used =
        std::snprintf(out, outSize, "\"%s\"", consoleText(message.AddressPattern()).c_str());
    auto arg = message.ArgumentsBegin();
    for (int i = 0; i < 2 && arg != message.ArgumentsEnd() && used > 0 &&
                    static_cast<size_t>(used) < outSize;
         ++i, ++arg) {
        char* at = out + used;
        const size_t room = outSize - static_cast<size_t>(used);
        if (arg->IsString())
            used +=
                std::snprintf(at, room, " \"%s\"", consoleText(arg->AsStringUnchecked()).c_str());
        else if (arg->IsInt32())
            used += std::snprintf(at, room, " %d", arg->AsInt32Unchecked());
        else if (arg->IsFloat())
            used += std::snprintf(at, room, " %g", static_cast<double>(arg->AsFloatUnchecked()));
    }
}


} // namespace

int32_t dorvuServer::dispatchMessage()
{
    // At most `messagesperpass` datagrams (0: all that wait), and never so
    // many that the pass comes late: taking in ends after a quarter of a pass.
    const int32_t limit = settings_.messagesperpass;
    const int64_t deadline = monotonicNanos() + passNanos_ / 4;
    int32_t handled = 0;
    // Datagrams come from the socket in batches, never more than the limit
    // leaves room for.
    while ((limit == 0 || handled < limit) && running_ &&
           receiveOne(limit == 0 ? kReceiveBatch : limit - handled)) {
        ++handled;
        if (monotonicNanos() > deadline)
            break;
    }
    return handled;
}

bool dorvuServer::receiveOne(int32_t wanted)
{
    if (batchNext_ >= batch_.count()) {
        batchNext_ = 0;
        if (receiveSocket_.receive(batch_, wanted) == 0)
            return false;
    }
    const int32_t i = batchNext_++;
    const auto size = static_cast<size_t>(batch_.length(i));
    // A datagram too large for the buffer is dropped.
    if (size <= kReceiveBufferSize) {
        std::memcpy(receiveBuffer_.data(), batch_.data(i), size);
        intake(size, batch_.sender(i));
    }
    return true;
}

void dorvuServer::intake(size_t size, const Endpoint& sender)
{
    if (journal_)
        journal_->datagram(sender.address, sender.port, receiveBuffer_.data(), size);
    handleDatagram(receiveBuffer_.data(), size, sender);
    std::memset(receiveBuffer_.data(), 0, size);
}

void dorvuServer::replayDatagram(const char* data, size_t size, const Endpoint& sender)
{
    if (size > kReceiveBufferSize)
        return;
    std::memcpy(receiveBuffer_.data(), data, size);
    handleDatagram(receiveBuffer_.data(), size, sender);
    std::memset(receiveBuffer_.data(), 0, size);
}

void dorvuServer::handleDatagram(const char* data, size_t size, const Endpoint& sender)
{
    // Any datagram keeps the sender's subscriptions alive.
    pushes_->table.heard(sender.address, passClockNanos());
    ++counts_.received;
    // Empty datagrams are ignored.
    if (size == 0)
        return;
    if (looksLikeBundle(data, size)) {
        takeBundle(data, size, sender);
        return;
    }
    char problem[96];
    if (!checkDatagram(data, size, problem, sizeof problem)) {
        ++counts_.malformed;
        std::printf("WARNING: dorvuServer dropped a datagram of %zu bytes from %s: %s\n", size,
                    addressText(sender.address).text, problem);
        return;
    }
    handleCheckedMessage(data, size, sender);
}

void dorvuServer::handleCheckedMessage(const char* data, size_t size, const Endpoint& sender)
{
    try {
        const osc::ReceivedPacket packet(data, size);
        const osc::ReceivedMessage message(packet);
        try {
            beginExpectedTags();
            handleMessage(message, sender);
        } catch (const osc::Exception&) {
            ++counts_.malformed;
            char words[160];
            describeMessage(message, words, sizeof words);
            // The tags that came against those the command reads.
            std::printf("WARNING: dorvuServer dropped %s from %s: got \",%s\", expected \"%s\"\n",
                        words, addressText(sender.address).text,
                        message.TypeTags() != nullptr ? message.TypeTags() : "", expectedTags());
        }
    } catch (const osc::Exception& e) {
        ++counts_.malformed;
        std::printf("WARNING: dorvuServer dropped a datagram of %zu bytes from %s: %s\n", size,
                    addressText(sender.address).text, e.what());
    }
}

void dorvuServer::handleMessage(const osc::ReceivedMessage& message, const Endpoint& sender)
{
    const ParsedAddress address = parseAddress(message.AddressPattern());
    // A slash-form client is known by its port as well: its replies go
    // back to the port it sent from.
    const ClientId client{sender.address, address.slashForm ? sender.port : uint16_t{0},
                          address.slashForm};
    // The OSC library marks the arguments of a message without any by a
    // null tag pointer, which only its own accessors may meet.
    if (message.ArgumentCount() == 0 && address.target != Target::kNone) {
        expectTags(address.target == Target::kServer ? "s" : "i");
        throw osc::MissingArgumentException();
    }
    osc::ReceivedMessageArgumentIterator args = message.ArgumentsBegin();
    switch (address.target) {
    case Target::kServer:
        handleServerCommand(args, message.ArgumentsEnd(), client);
        break;
    case Target::kListener: {
        const int32_t handle = readInt(*args++);
        if (Listener* listener = db_->findListener(handle))
            handleListenerCommand(*listener, args);
        else
            reportUnknownHandle("listener", handle);
        break;
    }
    case Target::kObject: {
        const int32_t handle = readInt(*args++);
        if (ASound* sound = db_->findSound(handle))
            handleSoundCommand(*sound, args, *db_);
        else
            reportUnknownHandle("sound", handle);
        break;
    }
    case Target::kNone:
        ++counts_.unknown;
        // A client that got the address wrong hears about it once.
        if (unknownAddressHint_.firstFrom(sender.address))
            printUnknownAddressHint(message.AddressPattern(), sender.address);
        break;
    }
}

void dorvuServer::handleServerCommand(osc::ReceivedMessageArgumentIterator args,
                                      osc::ReceivedMessageArgumentIterator end,
                                      const ClientId& client)
{
    const char* command = readString(*args++);
    if (commandIs(command, "ping")) {
        ping(client, args, end);
    } else if (commandIs(command, "gain")) {
        const float gain = readFloat(*args);
        if (finiteOrRefused("dorvuServer", -1, "gain", {gain}))
            db_->masterGain = gain;
    } else if (commandIs(command, "path")) {
        db_->addPath(readString(*args));
    } else if (commandIs(command, "kill")) {
        running_ = false;
    } else if (commandIs(command, "reset")) {
        db_->reset();
        pushes_->table.clear();
    } else if (commandIs(command, "listener")) {
        createListener(client);
    } else if (commandIs(command, "sample") || commandIs(command, "recordfile") ||
               commandIs(command, "tone") || commandIs(command, "whitenoise") ||
               commandIs(command, "amplitude")) {
        createSound(command, args);
    } else if (commandIs(command, "subscribe")) {
        subscribe(args, client);
    } else if (commandIs(command, "unsubscribe")) {
        unsubscribe(args, client);
    } else if (commandIs(command, "status")) {
        sendStatus(client);
    } else if (commandIs(command, "time")) {
        sendTime(client);
    } else {
        ++counts_.unknown;
        std::fprintf(stderr, "ERROR: dorvuServer received unkown message '%s'\n",
                     consoleText(command).c_str());
    }
}

void dorvuServer::ping(const ClientId& client, osc::ReceivedMessageArgumentIterator args,
                       osc::ReceivedMessageArgumentIterator end)
{
    // "ping" P: this client's replies go to port P from now on; a plain
    // "ping" gives it back the port of its form.
    uint16_t port = 0;
    if (args != end && (args->IsInt32() || args->IsFloat())) {
        const int32_t requested = readInt(*args);
        if (requested < 1 || requested > 65535) {
            ++counts_.malformed;
            std::printf("WARNING: dorvuServer dropped \"server\" \"ping\" %d from %s: not a "
                        "port (1 to 65535)\n",
                        requested, addressText(client.address).text);
            return;
        }
        port = static_cast<uint16_t>(requested);
    }
    replies_.setReplyPort(client, port);
    char buffer[kReplyBufferSize];
    osc::OutboundPacketStream packet(buffer, sizeof buffer);
    packet << osc::BeginMessage("client") << "pong" << osc::EndMessage;
    replies_.sendTo(client, packet.Data(), packet.Size());
}

void dorvuServer::reportUnknownHandle(const char* kind, int32_t handle)
{
    ++counts_.unknown;
    std::printf("WARNING: failed to find %s with handle %d\n", kind, handle);
}

void dorvuServer::sendStatus(const ClientId& client)
{
    char buffer[kReplyBufferSize];
    const size_t size = writeStatusReply(status(), buffer, sizeof buffer);
    if (size > 0)
        replies_.sendTo(client, buffer, size);
}

void dorvuServer::createListener(const ClientId& client)
{
    if (db_->listenersFull()) {
        std::fprintf(stderr,
                     "ERROR: dorvuDB::addListener() - list is full; cannot add new listener\n");
        sendRefusedHandle(client);
        return;
    }
    auto listener = std::make_unique<Listener>(db_->takeListenerHandle(), client, &settings_);
    // The handle goes to the client that asked for the listener, which is
    // also where every reply about its sounds will go.
    char buffer[kReplyBufferSize];
    osc::OutboundPacketStream packet(buffer, sizeof buffer);
    packet << osc::BeginMessage("client") << "handle" << listener->handle << osc::EndMessage;
    replies_.sendTo(client, packet.Data(), packet.Size());
    db_->addListener(std::move(listener));
}

void dorvuServer::sendRefusedHandle(const ClientId& client)
{
    char buffer[kReplyBufferSize];
    osc::OutboundPacketStream packet(buffer, sizeof buffer);
    packet << osc::BeginMessage("client") << "handle" << -1 << osc::EndMessage;
    replies_.sendTo(client, packet.Data(), packet.Size());
}

void dorvuServer::createSound(const char* kind, osc::ReceivedMessageArgumentIterator args)
{
    const bool isSample = commandIs(kind, "sample");
    const bool isRecorder = commandIs(kind, "recordfile");
    // The file kinds take an optional file name before the listener handle.
    const char* name = "";
    if ((isSample || isRecorder) && args->TypeTag() == 's')
        name = readString(*args++);
    const int32_t listenerHandle = readInt(*args);
    // A full table makes nothing (no file is opened, no handle taken) and
    // tells the client so with the handle -1.
    if (db_->soundsFull()) {
        std::fprintf(stderr, "ERROR: dorvuDB::addSound() - list is full; cannot add new sound\n");
        if (const Listener* listener = db_->findListener(listenerHandle))
            sendRefusedHandle(listener->client);
        return;
    }

    std::unique_ptr<ASound> sound;
    if (isSample)
        sound = std::make_unique<SampleFile>(db_.get(), listenerHandle, &settings_, name);
    else if (isRecorder)
        sound = std::make_unique<RecordFile>(db_.get(), listenerHandle, &settings_, name);
    else if (commandIs(kind, "tone"))
        sound = std::make_unique<Tone>(db_.get(), listenerHandle, &settings_);
    else if (commandIs(kind, "whitenoise"))
        sound = std::make_unique<WhiteNoise>(db_.get(), listenerHandle, &settings_);
    else
        sound = std::make_unique<Amplitude>(db_.get(), listenerHandle, &settings_);
    sound->setSampleRate(isRecorder ? audio_->inputRate : audio_->outputRate);
    if (isSample)
        noteSampleFileOpened(static_cast<SampleFile&>(*sound).getFilePath());
    db_->addSound(std::move(sound));
}

void dorvuServer::noteSampleFileOpened(const char* path)
{
    if (journal_)
        journal_->sampleFileOpened(path);
    else if (replay_ != nullptr)
        replay_->sampleFileOpened(path);
}

} // namespace dorvu
