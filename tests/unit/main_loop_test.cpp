// The main loop: the order of a pass, stopping after "kill" with the block
// of that pass still written, and the shutdown that follows.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/FixedSound.h"
#include "tests/support/OscClient.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

// What an output saw, kept apart from the output, which the shutdown
// destroys.
struct OutputLog {
    std::vector<std::vector<int16_t>> blocks;
    bool closed = false;
};

class LoggedOutput final : public AudioOutput {
public:
    LoggedOutput(OutputLog* log, int32_t channels) : log_(log), channels_(channels) {}
    ~LoggedOutput() override { log_->closed = true; }
    bool write(const int16_t* samples, int32_t frames) override
    {
        log_->blocks.emplace_back(samples, samples + frames * channels_);
        return true;
    }

private:
    OutputLog* log_;
    int32_t channels_;
};

struct LoopedServer {
    explicit LoopedServer(OutputLog* log)
    {
        settings.udpport = client.serverPort();
        settings.realtime = 0;
        applyLayout(settings);
        auto audio = std::make_unique<AudioStreams>(
            audioLayoutOf(settings), std::make_unique<MissingInput>(),
            std::make_unique<LoggedOutput>(log, settings.outputChannels), false);
        server = std::make_unique<dorvuServer>(settings, std::move(audio));
    }
    OscClient client;
    ServerSettings settings;
    std::unique_ptr<dorvuServer> server;
};

} // namespace

// The pass that takes in "kill" still mixes and writes its block; then the
// loop ends, every sound is killed (so recordings are completed), the output
// is closed and the sockets are closed.
TEST(MainLoop, KillEndsTheLoopAfterThePassInProgress)
{
    OutputLog output;
    LoopedServer s(&output);
    dorvuDB& db = s.server->db();
    SoundLog sound;
    db.addSound(std::make_unique<FixedSound>(&db, 1234, &sound));
    s.server->runPass();
    ASSERT_EQ(output.blocks.size(), 1u);

    s.client.send("server", "kill");
    s.server->runMainLoop();
    EXPECT_FALSE(s.server->running());
    ASSERT_EQ(output.blocks.size(), 2u) << "exactly one more pass ran";
    EXPECT_EQ(output.blocks[1], std::vector<int16_t>(1024, 1234)) << "and its block was mixed";
    EXPECT_EQ(sound.renders, 2);
    EXPECT_EQ(sound.kills, 1);
    EXPECT_EQ(sound.destroyed, 1);
    EXPECT_TRUE(output.closed);

    // The server's port is free again: a new socket can bind it.
    DatagramSocket again;
    ASSERT_TRUE(again.open());
    EXPECT_TRUE(again.bind(static_cast<uint16_t>(s.settings.udpport)));
}

// A pass reads like its sentence: take in the message, mark the input
// stale, mix (removing what the message killed), write the block.
TEST(MainLoop, APassActsOnItsMessageBeforeItMixes)
{
    TestServerOptions options;
    options.input = {100, 200, 300};
    TestServer t(options);
    dorvuDB& db = t.db();
    SoundLog first;
    SoundLog second;
    db.addSound(std::make_unique<FixedSound>(&db, 1000, &first));
    db.addSound(std::make_unique<FixedSound>(&db, 10, &second));
    t.pass();
    EXPECT_EQ(t.output().lastBlock(1024), std::vector<int16_t>(1024, 1010));

    // Killed and removed in the same pass, before it renders.
    t.command("object", 1, "kill");
    EXPECT_EQ(first.renders, 1);
    EXPECT_EQ(first.destroyed, 1);
    EXPECT_EQ(t.output().lastBlock(1024), std::vector<int16_t>(1024, 10));

    // The gain of this pass's message applies to this pass's block.
    t.command("server", "gain", 3.0f);
    EXPECT_EQ(t.output().lastBlock(1024), std::vector<int16_t>(1024, 30));
    EXPECT_EQ(t.output().blocks, 3u);
    // Nothing consumed the input: it was never read.
    EXPECT_EQ(t.input()->reads, 0);
}

// The input is marked stale at every pass, so each pass that consumes it
// reads one new block, whatever the number of consumers.
TEST(MainLoop, EachPassReadsTheInputAtMostOnce)
{
    class InputReader final : public ASound {
    public:
        explicit InputReader(SoundContext* context)
            : ASound(context, 0, &settings()), samples(1024)
        {
            play();
        }
        bool produce(PassContext& pass, float*) override
        {
            pass.audio->readInputBlock(samples.data(), 1024);
            return false;
        }
        std::vector<int16_t> samples;

    private:
        static const SpatialSettings& settings()
        {
            static const SpatialSettings s;
            return s;
        }
    };
    TestServerOptions options;
    for (int16_t i = 0; i < 2048; ++i)
        options.input.push_back(i);
    TestServer t(options);
    auto a = std::make_unique<InputReader>(&t.db());
    auto b = std::make_unique<InputReader>(&t.db());
    InputReader* first = a.get();
    InputReader* second = b.get();
    t.db().addSound(std::move(a));
    t.db().addSound(std::move(b));
    t.pass();
    EXPECT_EQ(t.input()->reads, 1);
    EXPECT_EQ(first->samples, second->samples);
    EXPECT_EQ(first->samples[1023], 1023);
    t.pass();
    EXPECT_EQ(t.input()->reads, 2);
    EXPECT_EQ(second->samples[0], 1024);
}
