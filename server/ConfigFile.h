#pragma once

#include <string>

#include "server/ServerSettings.h"

namespace dorvu {

// Reads one configuration file of "key value" lines into `settings`. A file
// that cannot be opened is skipped without a message.
void readConfigFile(const std::string& path, ServerSettings& settings);

// $HOMEPATH/.dorvurc when HOMEPATH is set, else $HOME/.dorvurc, else the
// file in the current directory.
std::string homeConfigPath();
// The file in the current directory.
std::string currentDirectoryConfigPath();

} // namespace dorvu
