#pragma once

#include <cstdint>

namespace dorvu {

// Raises the soft limit on open files to the hard limit, so that many sample
// sounds and recordings can be open at once (each holds a descriptor), and
// returns the limit now in force; 0 when it cannot be read. Called once at
// start-up, before anything is opened.
uint64_t raiseOpenFileLimit();

} // namespace dorvu
