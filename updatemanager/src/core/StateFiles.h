#pragma once

#include "release/ReleaseChoice.h"

#include <optional>
#include <string>

namespace Korvane::UpdateManager {

// Files the engine keeps between runs in its per-user state folder.

// Replaces the file `target` by one holding `text`, creating its folder: written to a
// new file beside it, flushed to disk, renamed over it and the folder flushed, so the
// file is always whole, also after a crash. Why it could not, or "" when it did; the old
// file then stays.
std::string ReplaceStateFile(const std::string& target, const std::string& text);

// The install id kept in `folder` ("install-id": 32 hexadecimal digits), made from 128
// random bits the first time it is asked for. It never leaves the machine. A file that
// does not hold an id (or is not a regular file) is replaced by a new id, with one
// warning line on "update_manager". Nothing, with one error line, when no id can be read
// or made (no folder given, no random bits, a file that cannot be written).
std::optional<InstallId> ReadInstallId(const std::string& folder);

}  // namespace Korvane::UpdateManager
