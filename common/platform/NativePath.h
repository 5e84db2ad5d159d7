#pragma once

#include <filesystem>
#include <string>

namespace Korvane::Platform {

// A UTF-8 path as the path that the C++ library's file streams and file functions
// take: on Windows UTF-16, absolute in the "\\?\" form when it is 248 characters or
// longer (past what the plain Windows file functions accept), so that no code page
// and no length limit is in the way; elsewhere the bytes as given. Empty when the
// text is not valid UTF-8 on Windows. Any thread.
std::filesystem::path NativePath(const std::string& path);

}  // namespace Korvane::Platform
