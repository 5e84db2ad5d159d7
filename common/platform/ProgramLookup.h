#pragma once

#include <functional>
#include <string>

namespace Korvane::Platform {

// The extension rule of ResolveProgramPath for a program path in any narrow encoding:
// `isFile` tells whether a candidate names an existing regular file.
std::string ResolveProgramExtension(const std::string& program, const std::function<bool(const std::string&)>& isFile);

}  // namespace Korvane::Platform
