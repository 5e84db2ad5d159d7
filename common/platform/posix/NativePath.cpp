/*
 * Takes the bytes unchanged, since POSIX paths are byte strings.
 */
#include "platform/NativePath.h"

namespace Korvane::Platform {

std::filesystem::path NativePath(const std::string& path) { return std::filesystem::path(path); }

}  // namespace Korvane::Platform
