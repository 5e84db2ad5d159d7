#pragma once

#include <string>

namespace Korvane {

// Switches the logger's console output on from a settings text, for diagnosis:
// "debug" logs every channel from that level on; "web:debug,download:info" sets
// those channels and leaves the others at "warning". Levels are names ("debug" ...
// "assert") or numbers 0 to 6; unknown items are ignored. An empty text, or one
// without any usable item, leaves the logger off. Returns whether it switched on.
// The program reads the text once at start-up (environment variable UPDATER_LOG).
bool ApplyLogSettings(const std::string& settings);

}  // namespace Korvane
