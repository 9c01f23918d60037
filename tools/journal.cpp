// journal: prints a session journal as text, one line per record: pass,
// time since the start, and what the record holds (for a datagram: sender,
// address and arguments). The settings record comes first, as lines
// beginning with "#".
//
//     journal FILE
//
// Exit status 0 when the journal was read to its end (also when it was cut
// inside its last record, which the last line says), 1 when it cannot be read.
#include <cstdio>
#include <ctime>
#include <string>

#include "server/DatagramSocket.h"
#include "server/JournalFormat.h"
#include "server/JournalReader.h"
#include "server/OscText.h"

namespace {

using namespace dorvu;

// Appends the nanoseconds to the strftime text as nine digits after a dot; 0 seconds and 5
// nanoseconds give "1970-01-01T00:00:00.000000005Z", 30 characters, well inside the 64-byte
// buffer.
std::string utcTime(int64_t seconds, int64_t nanos)
{
    const auto t = static_cast<time_t>(seconds);
    tm parts{};
    gmtime_r(&t, &parts);
    char text[64];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    std::snprintf(text + n, sizeof text - n, ".%09lldZ", static_cast<long long>(nanos));
    return text;
}

void printHeader(const JournalHeader& header, uint32_t version)
{
    // The start time in nanoseconds splits into whole seconds and the rest: 1500000000 becomes 1
    // second and 500000000 nanoseconds.
    std::printf("# journal version %u, started %s in \"%s\"\n", version,
                utcTime(header.startedAtNanos / 1000000000, header.startedAtNanos % 1000000000)
                    .c_str(),
                header.workingDirectory.c_str());
    std::printf("# search path at start \"%s\", mix kernel \"%s\"\n", header.searchPath.c_str(),
                header.kernel.c_str());
    // Prints each configuration file line by line, each prefixed by its path; a last line without
    // a newline is still printed, a text ending in a newline adds no empty line, and an empty file
    // prints nothing.
    for (const auto& file : header.configFiles) {
        size_t at = 0;
        while (at < file.text.size()) {
            size_t end = file.text.find('\n', at);
            if (end == std::string::npos)
                end = file.text.size();
            // %.*s prints only the bytes of the current line, straight from the file's text.
            std::printf("# %s: %.*s\n", file.path.c_str(), static_cast<int>(end - at),
                        file.text.c_str() + at);
            at = end + 1;
        }
    }
}

void printSender(const JournalRecord& r)
{
    // A port of 0 leaves the port out, and only the address is printed.
    if (r.port != 0)
        std::printf("from %s:%u ", addressText(r.address).text, r.port);
    else
        std::printf("from %s ", addressText(r.address).text);
}

void printRecord(const JournalRecord& r)
{
    // The nanoseconds since the start print as seconds with six decimals: 1234567890 gives
    // 1.234568.
    std::printf("pass %llu time %.6f ", static_cast<unsigned long long>(r.pass),
                static_cast<double>(r.nanos) / 1e9);
    char text[8192];
    switch (r.type) {
    case journal::kDatagram:
    case journal::kBundle:
        printSender(r);
        // describeDatagram gets the buffer's size, so its text stays within the 8192 bytes.
        describeDatagram(r.data, r.size, text, sizeof text);
        std::printf("%s%s\n", r.type == journal::kBundle ? "bundle applied: " : "", text);
        break;
    case journal::kSampleFile:
        // The record's data is the file's path, printed as exactly r.size bytes.
        std::printf("sample file \"%.*s\": %lld bytes, modified %s\n", static_cast<int>(r.size),
                    r.data, static_cast<long long>(r.fileSize),
                    utcTime(r.modifiedSeconds, r.modifiedNanos).c_str());
        break;
    case journal::kDryBlock:
        std::printf("sound %d: the block came up empty, the disk was late\n", r.soundHandle);
        break;
    case journal::kInputBlock:
        std::printf("input block of %u samples, %d frames read\n", r.sampleCount, r.framesRead);
        break;
    case journal::kInputFails:
        std::printf("%s\n", r.inputFails ? "the input's reads fail from here"
                                         : "the input's reads deliver again");
        break;
    case journal::kLost:
        std::printf("%llu records (%llu bytes) lost: the ring was full\n",
                    static_cast<unsigned long long>(r.lostRecords),
                    static_cast<unsigned long long>(r.lostBytes));
        break;
    case journal::kEnd:
        std::printf("end after %llu passes\n", static_cast<unsigned long long>(r.passes));
        break;
    default:
        break;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // A wrong argument count exits with 2, apart from the 0 and 1 for the journal itself.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s JOURNAL\n", argv[0]);
        return 2;
    }
    std::string error;
    auto reader = JournalReader::open(argv[1], error);
    if (!reader) {
        std::fprintf(stderr, "ERROR: cannot read the journal \"%s\": %s\n", argv[1], error.c_str());
        return 1;
    }
    printHeader(reader->header(), reader->version());
    JournalRecord record;
    // next fills the record and returns false once no whole record is left.
    while (reader->next(record))
        printRecord(record);
    // A journal cut inside a record still exits with 0; only this line tells where the cut is and
    // where the last whole record ends.
    if (reader->cut())
        std::printf("# cut at byte %llu, inside a record; the last whole record ends at byte %llu\n",
                    static_cast<unsigned long long>(reader->fileBytes()),
                    static_cast<unsigned long long>(reader->wholeBytes()));
    return 0;
}
