/*
 * Builds a whole server inside the test process. The client reserves its port pair first, so the
 * server can listen on the pair's lower port. The options are then copied into the settings, and
 * the server is wired to a captured output and to either a scripted or a missing input. Passes run
 * only when a test calls pass, and the create helpers send one request, run one pass, then read
 * the handle from the reply.
 */
#include "tests/support/TestServer.h"

namespace dorvu::test {

TestServer::TestServer(const TestServerOptions& options)
    : client(options.clientAddress != 0 ? OscClient(options.clientAddress, 0) : OscClient())
{
    settings.spatialization = options.spatialization;
    settings.speakerCount = static_cast<int32_t>(options.speakers.size());
    for (size_t i = 0; i < options.speakers.size(); ++i)
        settings.speakers[i].position = options.speakers[i];
    settings.srate = options.srate;
    settings.messagesperpass = options.messagesperpass;
    settings.listenerfilter = options.listenerfilter;
    settings.soundfilter = options.soundfilter;
    settings.journal = options.journal;
    settings.journalinput = options.journalinput;
    // The server listens on the port the client reserved; the client hears replies on the port
    // above it.
    settings.udpport = client.serverPort();
    settings.realtime = 0;
    settings.samplecache = options.samplecache;
    settings.resampler = options.resampler;
    settings.heldbundles = options.heldbundles;
    // applyLayout runs before outputChannels and inputChannels are read below.
    applyLayout(settings);

    auto output = std::make_unique<CaptureOutput>();
    output->channels = settings.outputChannels;
    output_ = output.get();
    std::unique_ptr<AudioInput> input;
    if (!options.input.empty()) {
        auto scripted = std::make_unique<ScriptedInput>(options.input, settings.inputChannels);
        input_ = scripted.get();
        input = std::move(scripted);
    } else {
        input = std::make_unique<MissingInput>();
    }
    auto audio = std::make_unique<AudioStreams>(audioLayoutOf(settings), std::move(input),
                                                std::move(output), false);
    server_ = std::make_unique<dorvuServer>(settings, std::move(audio));
}

void TestServer::pass(int count)
{
    for (int i = 0; i < count; ++i)
        server_->runPass();
}

int32_t TestServer::createListener()
{
    command("server", "listener");
    // receive waits up to its default 200 ms; no reply gives -1 through handleOf.
    return handleOf(client.receive());
}

int32_t TestServer::createSound(const char* kind, int32_t listener)
{
    command("server", kind, listener);
    return handleOf(client.receive());
}

int32_t handleOf(const std::optional<OscReply>& reply)
{
    // Exactly two arguments are required: the word "handle" and an int32.
    if (!reply || reply->address != "client" || reply->args.size() != 2)
        return -1;
    const auto* word = std::get_if<std::string>(&reply->args[0]);
    const auto* handle = std::get_if<int32_t>(&reply->args[1]);
    if (word == nullptr || *word != "handle" || handle == nullptr)
        return -1;
    return *handle;
}

} // namespace dorvu::test
