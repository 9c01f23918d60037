#pragma once

#include <string>

#include "server/ServerSettings.h"

namespace dorvu {

// Reads one configuration file of "key value" lines into `settings`. A file
// that cannot be opened is skipped without a message.
// The text of the file is kept in `settings.configFiles`.
void readConfigFile(const std::string& path, ServerSettings& settings);
// Applies the text of a configuration file as readConfigFile would, without
// the console line; a replay applies the journal's files this way.
void applyConfigText(const std::string& path, const std::string& text, ServerSettings& settings);

// $HOMEPATH/.dorvurc when HOMEPATH is set, else $HOME/.dorvurc, else the
// file in the current directory.
std::string homeConfigPath();
// The file in the current directory.
std::string currentDirectoryConfigPath();

} // namespace dorvu
