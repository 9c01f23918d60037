#pragma once

#include <string>

namespace dorvu {

// Resolves a sample or recording file name. A name beginning with "/" or
// "./" is used as it stands. Any other name is tried as given (relative to
// the current directory), then in each directory of `searchPath` (":"
// separated, empty pieces skipped) in order, joined with "/". Returns true
// when an entry of any kind exists at `resolved`. On a miss `resolved` names
// the file in the first directory of the search path, or the name itself when
// there is none. The empty name never matches: joined to a directory it would
// name the directory itself.
bool findFileInPath(const char* name, const char* searchPath, std::string& resolved);

// True when the name ends in ".raw" exactly (letter case counts): a
// headerless file of signed 16-bit mono samples.
bool isRawFileName(const char* name);

} // namespace dorvu
