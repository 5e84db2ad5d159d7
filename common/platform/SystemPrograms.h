#pragma once

#include <string>

namespace Korvane::Platform {

// Path of the system's installer program for packages (msiexec.exe in the system
// folder on Windows), in UTF-8; empty where the system has none, as on
// POSIX, or its folder cannot be named. A path set with SetPackageInstallerProgram
// wins over the system's. Any thread may call it.
std::string PackageInstallerProgram();

// Makes PackageInstallerProgram answer `path` from now on; an empty path returns to
// the system's program. For tests, which point it at a recording program; nothing in
// the product calls it.
void SetPackageInstallerProgram(const std::string& path);

}  // namespace Korvane::Platform
