// Each input is one datagram as the server receives it (at most 4098 bytes,
// in a buffer padded with zeros), handed to the dispatcher; then one pass
// mixes every sound that plays. A listener and one sound of every kind stand
// ready under fixed handles, so the corpus can address them.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <osc/OscOutboundPacketStream.h>

#include "audio/WavFileOutput.h"
#include "server/ServerSettings.h"
#include "server/dorvuServer.h"
#include "tests/support/TestAudio.h"

namespace {

const dorvu::Endpoint kSender{0x7F000001, 40000};
// Every so many inputs the objects are made afresh, so that a recording
// started by one input does not grow for the rest of the run.
constexpr unsigned kInputsPerPopulation = 256;

dorvu::dorvuServer* server = nullptr;
std::array<char, dorvu::dorvuServer::kReceiveBufferSize + 16> buffer{};
unsigned inputsSincePopulation = 0;

template <typename... Args>
void deliver(const char* address, const Args&... args)
{
    char bytes[256];
    osc::OutboundPacketStream packet(bytes, sizeof bytes);
    packet << osc::BeginMessage(address);
    (packet << ... << args);
    packet << osc::EndMessage;
    server->handleDatagram(packet.Data(), packet.Size(), kSender);
}

// Listener 1; tone 1, white noise 2, meter 3 and sample file 4 playing;
// recorder 5.
void populate()
{
    dorvu::dorvuDB& db = server->db();
    db.reset();
    db.nextListenerHandle = 1;
    db.nextSoundHandle = 1;
    deliver("server", "listener");
    deliver("server", "tone", 1);
    deliver("server", "whitenoise", 1);
    deliver("server", "amplitude", 1);
    deliver("server", "sample", "sample.wav", 1);
    deliver("server", "recordfile", "take.aiff", 1);
    for (int32_t sound = 1; sound <= 4; ++sound)
        deliver("object", sound, "play");
    inputsSincePopulation = 0;
}

bool populated()
{
    dorvu::dorvuDB& db = server->db();
    if (db.topListener != 0 || db.topSound != 4 || db.findListener(1) == nullptr)
        return false;
    for (int32_t sound = 1; sound <= 5; ++sound) {
        if (db.findSound(sound) == nullptr)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Recorders and the sample lookup work in the current directory: the
    // run gets one of its own, away from the sources.
    const char* temporary = std::getenv("TMPDIR");
    std::string directory = std::string(temporary != nullptr ? temporary : "/tmp") +
                            "/dorvu-dispatch-fuzzer-XXXXXX";
    if (::mkdtemp(directory.data()) == nullptr || ::chdir(directory.c_str()) != 0) {
        std::perror("dorvu fuzz directory");
        std::abort();
    }
    // A short sound for the sample file sound to play.
    {
        auto file = dorvu::WavFileOutput::open("sample.wav", 1, 22050);
        std::vector<int16_t> ramp(4096);
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = static_cast<int16_t>(static_cast<int>(i) * 16 - 32768);
        if (file == nullptr || !file->write(ramp.data(), static_cast<int32_t>(ramp.size())))
            std::abort();
    }
    dorvu::ServerSettings settings;
    settings.spatialization = dorvu::kModeStereo;
    settings.speakerCount = 2;
    settings.speakers[0].position = dorvu::Vec3{-1.0f, 0.0f, -1.0f};
    settings.speakers[1].position = dorvu::Vec3{1.0f, 0.0f, -1.0f};
    settings.udpport = 0;  // any free port: nothing arrives there
    settings.realtime = 0;
    dorvu::applyLayout(settings);
    std::vector<int16_t> square(40);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 10) % 2 == 0 ? 1010 : -1010;
    auto audio = std::make_unique<dorvu::AudioStreams>(
        dorvu::audioLayoutOf(settings),
        std::make_unique<dorvu::test::ScriptedInput>(square, settings.inputChannels),
        std::make_unique<dorvu::NullOutput>(), false);
    // Lives for the whole run.
    server = new dorvu::dorvuServer(settings, std::move(audio));
    populate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (++inputsSincePopulation >= kInputsPerPopulation || !populated())
        populate();
    if (size > dorvu::dorvuServer::kReceiveBufferSize)
        size = dorvu::dorvuServer::kReceiveBufferSize;
    std::memcpy(buffer.data(), data, size);
    server->handleDatagram(buffer.data(), size, kSender);
    std::memset(buffer.data(), 0, size);
    server->runPass();
    return 0;
}
