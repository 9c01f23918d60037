#pragma once

#include "server/ServerSettings.h"

namespace dorvu {

// Renders the journal that `current.replay` names again, with the journal's
// settings; `outputfile` and `realtime` come from `current`. Binds no
// socket; replies become console lines. Returns the exit status: 0 after the
// last pass, 1 (with an ERROR line) when the journal cannot be replayed.
int runReplay(const ServerSettings& current);

} // namespace dorvu
