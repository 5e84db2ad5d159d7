#include "platform/NativePath.h"

#include "Text.h"

namespace Korvane::Platform {

// The C++ library on Windows opens a std::filesystem::path with the wide C runtime
// functions, which take the UTF-16 text as it is.
std::filesystem::path NativePath(const std::string& path) { return std::filesystem::path(Windows::WidePath(path)); }

}  // namespace Korvane::Platform
