#pragma once

#include <string>

namespace Korvane::Platform {

// Makes `path` (absolute, UTF-8) an existing folder of the current user
// that nobody else can use: created with mode 0700 on POSIX (missing parents too), and
// on Windows with the access rights inherited from the per-user folder it lies in. An
// existing entry must be a real folder, not a link or reparse point; on POSIX it must
// be the user's own and its mode is narrowed to 0700. False when any of this fails.
bool CreateOwnerOnlyFolder(const std::string& path);

}  // namespace Korvane::Platform
