#pragma once

namespace Korvane::Platform {

// The separator the system writes between the folders of a path.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

}  // namespace Korvane::Platform
