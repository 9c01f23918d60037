// dorvu: a networked spatial sound server. Takes no arguments: the
// configuration files say everything there is to say.
#include <csignal>
#include <cstdio>

#include "server/ConfigFile.h"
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
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

int main()
{
    // Console lines appear as they happen, also when the console is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("dorvu (tavrin sound server) - Version 0.6.1 - Compiled %s\n", __DATE__);

    dorvu::ServerSettings settings;
    dorvu::readConfigFile(dorvu::homeConfigPath(), settings);
    dorvu::readConfigFile(dorvu::currentDirectoryConfigPath(), settings);
    dorvu::applyLayout(settings);
    dorvu::printLayoutLine(settings);

    installSignalHandlers();
    auto audio = dorvu::openAudioStreams(dorvu::audioLayoutOf(settings),
                                         dorvu::streamOptionsOf(settings));
    try {
        dorvu::dorvuServer server(settings, std::move(audio));
        server.runMainLoop();
        std::printf("DORVU: stopped after %llu passes\n",
                    static_cast<unsigned long long>(server.passCount()));
    } catch (const dorvu::StartupError& e) {
        std::fprintf(stderr, "ERROR: %s\n", e.what());
        return 1;
    }
    return 0;
}
