// dorvu: a networked spatial sound server. Takes no arguments: the
// configuration files say everything there is to say.
#include <csignal>
#include <cstdint>
#include <cstdio>

#include "audio/AudioFileMessages.h"
#include "audio/PortAudioDevices.h"
#include "server/ConfigFile.h"
#include "server/OpenFileLimit.h"
#include "server/Replay.h"
#include "server/ServerSettings.h"
#include "server/dorvuServer.h"

namespace {

void onStopSignal(int)
{
    dorvu::requestStop();
}

void installSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A terminal or remote session that closes sends SIGHUP: the server stops
    // as for SIGTERM, completing every recording, instead of dying with it.
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // A recording or output file that reaches a file size limit fails its
    // writes, which are reported; the signal would end the server instead.
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace

int main()
{
    // Console lines appear as they happen, also when the console is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("dorvu (tavrin sound server) - Version 0.6.1 - Compiled %s\n", __DATE__);
    // Each sample sound and recording holds a descriptor while it lives.
    dorvu::raiseOpenFileLimit();
    dorvu::installAudioFileErrorHandler();

    dorvu::ServerSettings settings;
    dorvu::readConfigFile(dorvu::homeConfigPath(), settings);
    dorvu::readConfigFile(dorvu::currentDirectoryConfigPath(), settings);
    if (!settings.replay.empty()) {
        installSignalHandlers();
        return dorvu::runReplay(settings);
    }
    dorvu::applyLayout(settings);
    dorvu::printLayoutLine(settings);

    installSignalHandlers();
    try {
        // The port is taken before the streams open, so that a second
        // server started by mistake stops before it empties an output file.
        auto receiveSocket = dorvu::dorvuServer::bindReceiveSocket(settings.udpport);
        auto audio = dorvu::openAudioStreams(dorvu::audioLayoutOf(settings),
                                             dorvu::streamOptionsOf(settings));
        dorvu::dorvuServer server(settings, std::move(audio), std::move(receiveSocket));
        server.runMainLoop();
        std::printf("DORVU: stopped after %llu passes\n",
                    static_cast<unsigned long long>(server.passCount()));
        // Blocks that reached the device after it had run dry were played
        // late: a sign of a loop that could not keep up.
        if (const uint64_t late = dorvu::portAudioUnderflowCount(); late > 0)
            std::printf("DORVU: %llu output blocks came after the device had run dry\n",
                        static_cast<unsigned long long>(late));
    } catch (const dorvu::StartupError& e) {
        std::fprintf(stderr, "ERROR: %s\n", e.what());
        return 1;
    }
    return 0;
}
