// Each input is a journal file. It is read as the journal tool reads it
// (every record, every datagram described as text) and then replayed for up
// to 64 passes, as "replay" renders it: the journal's settings, its
// datagrams handed to the dispatcher, its input blocks to the input.
// Mutations rarely keep a record's checksum right, so each input is tried a
// second time with every checksum made right: that reaches the decoding of
// record contents and the replay behind the checksum check.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "server/JournalFormat.h"
#include "server/JournalReader.h"
#include "server/JournalReplay.h"
#include "server/OscText.h"
#include "server/dorvuServer.h"

namespace {

constexpr int kMaxPasses = 64;

std::unique_ptr<dorvu::JournalReader> openJournal(FILE*& stream, const uint8_t* data, size_t size)
{
    // fmemopen refuses an empty buffer; an empty journal is the empty file.
    stream = size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
    if (stream == nullptr)
        std::abort();
    std::string error;
    return dorvu::JournalReader::open(stream, error);
}

void readAsText(const uint8_t* data, size_t size)
{
    FILE* stream = nullptr;
    if (auto reader = openJournal(stream, data, size)) {
        dorvu::JournalRecord record;
        char text[4096];
        while (reader->next(record)) {
            if (record.type == dorvu::journal::kDatagram || record.type == dorvu::journal::kBundle)
                dorvu::describeDatagram(record.data, record.size, text, sizeof text);
        }
    }
    std::fclose(stream);
}

void replay(const uint8_t* data, size_t size)
{
    FILE* stream = nullptr;
    auto reader = openJournal(stream, data, size);
    if (reader) {
        dorvu::ServerSettings settings = dorvu::settingsOfJournal(reader->header());
        settings.replay = "fuzzed.journal";
        settings.realtime = 0;
        auto audio = std::make_unique<dorvu::AudioStreams>(
            dorvu::audioLayoutOf(settings),
            std::make_unique<dorvu::SilentInput>(settings.inputChannels),
            std::make_unique<dorvu::NullOutput>(), false);
        dorvu::JournalReplay journal(std::move(reader));
        dorvu::dorvuServer server(settings, std::move(audio), dorvu::DatagramSocket{});
        server.replayFrom(journal);
        for (int pass = 0; pass < kMaxPasses && server.running(); ++pass)
            server.runPass();
    }
    std::fclose(stream);
}

// The input with the checksum of every record whose frame fits made right.
std::vector<uint8_t> withChecksumsRight(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    size_t at = dorvu::journal::kFileHeaderBytes;
    while (at + dorvu::journal::kFrameBytes <= bytes.size()) {
        dorvu::journal::ByteReader frame(bytes.data() + at, 4);
        const size_t body = frame.u32();
        if (body > bytes.size() - at - dorvu::journal::kFrameBytes)
            break;
        dorvu::journal::frameRecord(bytes.data() + at, body);
        at += dorvu::journal::kFrameBytes + body;
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Replayed recorders write into the working directory: the run gets one
    // of its own, away from the sources.
    const char* temporary = std::getenv("TMPDIR");
    std::string directory = std::string(temporary != nullptr ? temporary : "/tmp") +
                            "/dorvu-journal-fuzzer-XXXXXX";
    if (::mkdtemp(directory.data()) == nullptr || ::chdir(directory.c_str()) != 0) {
        std::perror("dorvu fuzz directory");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    readAsText(data, size);
    replay(data, size);
    const std::vector<uint8_t> repaired = withChecksumsRight(data, size);
    readAsText(repaired.data(), repaired.size());
    replay(repaired.data(), repaired.size());
    return 0;
}
