#pragma once

#include "release/ReleaseChoice.h"

#include <optional>
#include <string>

namespace Korvane::UpdateManager {

// Files the engine keeps between runs in its per-user state folder.

// The install id kept in `folder` ("install-id": 32 hexadecimal digits), made from 128
// random bits the first time it is asked for. It never leaves the machine. A file that
// does not hold an id (or is not a regular file) is replaced by a new id, with one
// warning line on "update_manager". Nothing, with one error line, when no id can be read
// or made (no folder given, no random bits, a file that cannot be written).
std::optional<InstallId> ReadInstallId(const std::string& folder);

}  // namespace Korvane::UpdateManager
