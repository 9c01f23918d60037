/*
 * Runs the server over a recorded journal instead of the network. runReplay opens the journal and
 * rebuilds the session's settings from its header, keeping this run's output file and realtime
 * choice. It warns when the journal ends early or was mixed with other kernels, and opens audio
 * without a device. A dorvuServer with an unbound socket then runs its main loop, fed by a
 * JournalReplay.
 */
#include "server/Replay.h"

#include <cstdio>
#include <cstdlib>

#include "server/JournalReader.h"
#include "server/JournalReplay.h"
#include "server/dorvuServer.h"
#include "spatial/KernelPath.h"

namespace dorvu {

namespace {

// Where the replay will stop, when that is not simply the session's end.
void sayWhereItStops(const std::string& path, const JournalReader& reader)
{
    const auto lastPass = static_cast<unsigned long long>(reader.lastPass());
    // A cut journal is reported first; a missing end record is mentioned only when the file ends
    // on a whole record.
    if (reader.cut())
        std::printf("WARNING: the journal \"%s\" is cut at byte %llu, inside a record; the replay "
                    "stops after its last whole record, which ends at byte %llu (pass %llu)\n",
                    path.c_str(), static_cast<unsigned long long>(reader.fileBytes()),
                    static_cast<unsigned long long>(reader.wholeBytes()), lastPass);
    else if (!reader.hasEnd())
        std::printf("WARNING: the journal \"%s\" has no end record (its session did not stop "
                    "cleanly); the replay stops after its last record (pass %llu)\n",
                    path.c_str(), lastPass);
}

// The kernels may round differently from one instruction set to another:
// the replay mixes with those the session used.
void useTheSessionsKernels(const std::string& kernel)
{
    // When the header names no kernel, nothing changes.
    if (kernel.empty())
        return;
    ::setenv("DORVU_KERNELS", kernel.c_str(), 1);
    // The variable is overwritten; the warning appears when the path active afterwards still
    // differs from the session's.
    if (kernel != kernelPathName(activeKernelPath()))
        std::printf("WARNING: the session was mixed with the %s kernels, which this machine "
                    "cannot run; the replay may differ\n",
                    kernel.c_str());
}

} // namespace

int runReplay(const ServerSettings& current)
{
    std::string error;
    auto reader = JournalReader::open(current.replay, error);
    // open fills `error` when it returns nothing, and the replay then ends with status 1.
    if (!reader) {
        std::fprintf(stderr, "ERROR: cannot replay the journal \"%s\": %s\n",
                     current.replay.c_str(), error.c_str());
        return 1;
    }
    ServerSettings settings = settingsOfJournal(reader->header());
    settings.replay = current.replay;
    settings.outputfile = current.outputfile;
    settings.realtime = current.realtime;
    std::printf("DORVU: replaying the journal \"%s\" (%llu records)\n", current.replay.c_str(),
                static_cast<unsigned long long>(reader->records()));
    sayWhereItStops(current.replay, *reader);
    useTheSessionsKernels(reader->header().kernel);
    printLayoutLine(settings);

    AudioStreamOptions options = streamOptionsOf(settings);
    // A replay never listens to a device: the input is the journal's blocks,
    // the journal's input file, or silence.
    options.deviceInput = false;
    // When the journal carries the input, the input file is dropped, so only one source feeds the
    // input.
    if (settings.journalinput != 0)
        options.inputFile.clear();
    auto audio = openAudioStreams(audioLayoutOf(settings), options);
    JournalReplay replay(std::move(reader));
    dorvuServer server(settings, std::move(audio), DatagramSocket{});
    // replayFrom comes before runMainLoop, so the loop's passes are fed from the journal.
    server.replayFrom(replay);
    server.runMainLoop();
    std::printf("DORVU: stopped after %llu passes\n",
                static_cast<unsigned long long>(server.passCount()));
    return 0;
}

} // namespace dorvu
