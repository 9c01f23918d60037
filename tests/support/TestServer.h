#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "server/ServerSettings.h"
#include "server/dorvuServer.h"
#include "spatial/Vec3.h"
#include "tests/support/OscClient.h"
#include "tests/support/TestAudio.h"

namespace dorvu::test {

inline int32_t sampleCacheForTests()
{
    const char* value = std::getenv("DORVU_TEST_SAMPLECACHE");
    return value != nullptr ? std::atoi(value) : 64;
}

struct TestServerOptions {
    int32_t spatialization = kModeNone;
    std::vector<Vec3> speakers;
    int32_t srate = 22050;
    int32_t messagesperpass = 1;
    float listenerfilter = 0.2f;
    float soundfilter = 0.2f;
    // Interleaved input samples, played over and over; empty: every input
    // read fails.
    std::vector<int16_t> input;
    // The test client's own loopback address (first octet most significant);
    // 0: any, which leaves no other client room for the reply port.
    uint32_t clientAddress = 0;
    // Records the session into this journal (and its input blocks).
    std::string journal;
    int32_t journalinput = 0;
    // DORVU_TEST_SAMPLECACHE overrides the default, so that a whole test
    // program can run again with every sample file streamed (0).
    int32_t samplecache = sampleCacheForTests();
    ResamplerKind resampler = ResamplerKind::none;
    int32_t heldbundles = 1024;
};

// A whole server in the test process: real loopback UDP on a free port pair,
// a captured output and a scripted input. Passes run when the test says so.
class TestServer {
public:
    explicit TestServer(const TestServerOptions& options = {});

    template <typename... Args>
    void send(const char* address, const Args&... args)
    {
        client.send(address, args...);
    }
    // Runs `count` passes of the main loop.
    void pass(int count = 1);
    // Sends a message and runs the pass that handles it.
    template <typename... Args>
    void command(const char* address, const Args&... args)
    {
        send(address, args...);
        pass();
    }
    // Creates a listener and returns its handle, read from the reply.
    int32_t createListener();
    // Creates a sound of `kind` for `listener` and returns its handle.
    int32_t createSound(const char* kind, int32_t listener);

    dorvuServer& server() { return *server_; }
    dorvuDB& db() { return server_->db(); }
    CaptureOutput& output() { return *output_; }
    ScriptedInput* input() { return input_; }
    int32_t blockSize() const { return settings.blockSize; }

    ServerSettings settings;
    OscClient client;

private:
    CaptureOutput* output_ = nullptr;
    ScriptedInput* input_ = nullptr;
    std::unique_ptr<dorvuServer> server_;
};

// Reads the int32 handle from a "client" "handle" H reply; -1 when the reply
// is missing or of another form.
int32_t handleOf(const std::optional<OscReply>& reply);

} // namespace dorvu::test
