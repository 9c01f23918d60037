// What journaling costs the main loop.
//   BM_JournalDatagram:   recording one "position" datagram (44 bytes), as
//                         intake does for every datagram taken in;
//   BM_JournalInputBlock: recording one input block of 1024 samples, as a
//                         pass with a meter or recorder does with
//                         journalinput 1;
//   BM_JournalInputRead/switching:0|1: reading the input through the wrapper
//                         that journals where its reads begin to fail or
//                         deliver again (journalinput 0): an input that never
//                         switches, and one that switches at every read;
//   BM_Pass/journal:0|1:  a whole pass of a typical session (1 listener, 20
//                         tones in stereo) that takes in one "position"
//                         datagram over loopback, without and with a journal.
// The writer thread writes to /dev/null, so the disk does not enter the
// figures; records_lost counts what a full ring dropped (0 is expected).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include <osc/OscOutboundPacketStream.h>

#include "server/DatagramSocket.h"
#include "server/JournalWriter.h"
#include "server/dorvuServer.h"

namespace {

using namespace dorvu;

// A pass makes a few records in 23 ms; a benchmark loop makes them far
// faster than any disk takes them. Every so many records the clock stops
// until the writer has caught up, so that no record is lost and each costs
// what it costs in a pass.
void letTheWriterCatchUp(benchmark::State& state, JournalWriter& journal, uint64_t records)
{
    if (records % 1024 != 0)
        return;
    state.PauseTiming();
    while (!journal.caughtUp())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.ResumeTiming();
}

constexpr uint32_t kLoopback = 0x7F000001;

struct PositionDatagram {
    char bytes[64];
    size_t size = 0;
    PositionDatagram(int32_t handle, float x)
    {
        osc::OutboundPacketStream packet(bytes, sizeof bytes);
        packet << osc::BeginMessage("object") << handle << "position" << x << 0.0f << -2.0f
               << osc::EndMessage;
        size = packet.Size();
    }
};

void BM_JournalDatagram(benchmark::State& state)
{
    auto journal = JournalWriter::open("/dev/null", journalHeaderFor(ServerSettings{}, ""));
    const PositionDatagram datagram(3, 1.5f);
    uint64_t pass = 0;
    for (auto _ : state) {
        journal->beginPass(pass++);
        journal->datagram(kLoopback, 0, datagram.bytes, datagram.size);
        letTheWriterCatchUp(state, *journal, pass);
    }
    state.counters["records_lost"] = static_cast<double>(journal->recordsLost());
}
BENCHMARK(BM_JournalDatagram);

void BM_JournalInputBlock(benchmark::State& state)
{
    auto journal = JournalWriter::open("/dev/null", journalHeaderFor(ServerSettings{}, ""));
    int16_t block[1024];
    for (int i = 0; i < 1024; ++i)
        block[i] = static_cast<int16_t>(i * 31);
    uint64_t pass = 0;
    for (auto _ : state) {
        journal->beginPass(pass++);
        journal->inputBlock(block, 1024, 1024);
        letTheWriterCatchUp(state, *journal, pass);
    }
    state.counters["records_lost"] = static_cast<double>(journal->recordsLost());
}
BENCHMARK(BM_JournalInputBlock);

// An input that fails on every other read, or never.
class AlternatingInput final : public AudioInput {
public:
    explicit AlternatingInput(bool switching) : switching_(switching) {}
    int32_t read(int16_t*, int32_t frames) override
    {
        failing_ = switching_ && !failing_;
        return failing_ ? -1 : frames;
    }

private:
    bool switching_;
    bool failing_ = false;
};

void BM_JournalInputRead(benchmark::State& state)
{
    auto journal = JournalWriter::open("/dev/null", journalHeaderFor(ServerSettings{}, ""));
    JournaledInputFailures input(std::make_unique<AlternatingInput>(state.range(0) != 0),
                                 *journal);
    int16_t block[1024] = {};
    uint64_t pass = 0;
    for (auto _ : state) {
        journal->beginPass(pass++);
        benchmark::DoNotOptimize(input.read(block, 1024));
        letTheWriterCatchUp(state, *journal, pass);
    }
    state.counters["records_lost"] = static_cast<double>(journal->recordsLost());
}
BENCHMARK(BM_JournalInputRead)->ArgName("switching")->Arg(0)->Arg(1);

void BM_Pass(benchmark::State& state)
{
    ServerSettings settings;
    settings.spatialization = kModeStereo;
    settings.speakerCount = 2;
    settings.speakers[0].position = Vec3{-1.0f, 0.0f, -1.0f};
    settings.speakers[1].position = Vec3{1.0f, 0.0f, -1.0f};
    settings.realtime = 0;
    settings.messagesperpass = 0;
    if (state.range(0) != 0)
        settings.journal = "/dev/null";
    applyLayout(settings);
    auto audio = std::make_unique<AudioStreams>(audioLayoutOf(settings),
                                                std::make_unique<MissingInput>(),
                                                std::make_unique<NullOutput>(), false);
    dorvuServer server(settings, std::move(audio), dorvuServer::bindReceiveSocket(0));
    DatagramSocket client;
    client.open();
    const auto send = [&](const char* bytes, size_t size) {
        client.sendTo(kLoopback, server.port(), bytes, size);
    };
    char bytes[128];
    const auto message = [&](const char* address, auto... args) {
        osc::OutboundPacketStream packet(bytes, sizeof bytes);
        packet << osc::BeginMessage(address);
        (packet << ... << args);
        packet << osc::EndMessage;
        send(packet.Data(), packet.Size());
        server.runPass();
    };
    message("server", "listener");
    for (int32_t i = 0; i < 20; ++i) {
        message("server", "tone", 1);
        message("object", i + 1, "position", static_cast<float>(i % 5) - 2.0f, 0.0f, -3.0f);
        message("object", i + 1, "play");
    }
    int32_t step = 0;
    for (auto _ : state) {
        const PositionDatagram datagram(1 + step % 20, static_cast<float>(step % 7) - 3.0f);
        ++step;
        send(datagram.bytes, datagram.size);
        server.runPass();
    }
    if (server.journal() != nullptr)
        state.counters["records_lost"] = static_cast<double>(server.journal()->recordsLost());
}
BENCHMARK(BM_Pass)->ArgName("journal")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
