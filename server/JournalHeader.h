#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/ServerSettings.h"

namespace dorvu {

// What the settings record of a journal holds: when and where the session
// ran, and every setting in force, as configuration files that a replay
// applies again in order.
struct JournalHeader {
    int64_t startedAtNanos = 0;  // wall clock, nanoseconds since 1970
    std::string workingDirectory;
    std::string kernel;          // the mix kernel path chosen at start, if any
    std::string searchPath;      // the sample search path at start
    // The files read at start, then one more: the settings in force, written
    // out as configuration lines (see settingsInForce).
    std::vector<ServerSettings::ConfigFileText> configFiles;
};

// The name of the last, written-out configuration text of a header.
constexpr const char* kSettingsInForce = "(settings in force)";

// The settings that decide what a session sounds like, as configuration
// lines: mode, speakers, rate, filters, intake, input. Floats are written so
// that they read back to the same value.
std::string settingsInForce(const ServerSettings& settings);

// The header of a live session of the server with these settings.
JournalHeader journalHeaderFor(const ServerSettings& settings, const std::string& searchPath);

// The body of the settings record (type, pass 0, time 0, header).
std::vector<unsigned char> encodeHeaderBody(const JournalHeader& header);
// Reads a settings record's body; false when it is not one.
bool decodeHeaderBody(const unsigned char* body, size_t size, JournalHeader& header);

// The settings a replay of the journal runs with: the journal's files applied
// in order, without their console lines.
ServerSettings settingsOfJournal(const JournalHeader& header);

} // namespace dorvu
