#pragma once

#include <memory>
#include <string>

#include "server/JournalReader.h"
#include "server/JournalReplay.h"
#include "server/dorvuServer.h"
#include "tests/support/TestAudio.h"

namespace dorvu::test {

// A replay of a journal in the test process, as the server runs one: the
// journal's settings, no socket, replies on the console, and a captured
// output. The input, when the journal holds none, is `input` (standing for
// the journal's input file), or silence.
class ReplayRig {
public:
    explicit ReplayRig(const std::string& journalPath, std::unique_ptr<AudioInput> input = nullptr)
    {
        std::string error;
        auto reader = JournalReader::open(journalPath, error);
        if (!reader) {
            openError = error;
            return;
        }
        settings = settingsOfJournal(reader->header());
        settings.replay = journalPath;
        settings.realtime = 0;
        auto output = std::make_unique<CaptureOutput>();
        output->channels = settings.outputChannels;
        output_ = output.get();
        if (!input)
            input = std::make_unique<SilentInput>(settings.inputChannels);
        auto audio = std::make_unique<AudioStreams>(audioLayoutOf(settings), std::move(input),
                                                    std::move(output), false);
        replay_ = std::make_unique<JournalReplay>(std::move(reader));
        server_ = std::make_unique<dorvuServer>(settings, std::move(audio), DatagramSocket{});
        server_->replayFrom(*replay_);
    }

    bool opened() const { return server_ != nullptr; }
    // Passes until the journal's last pass, or a "kill" in it.
    void run()
    {
        while (server_->running())
            server_->runPass();
    }

    dorvuServer& server() { return *server_; }
    CaptureOutput& output() { return *output_; }

    ServerSettings settings;
    std::string openError;

private:
    CaptureOutput* output_ = nullptr;
    std::unique_ptr<JournalReplay> replay_;
    std::unique_ptr<dorvuServer> server_;
};

} // namespace dorvu::test
