#include <string>

namespace Korvane::Platform {

// POSIX systems have no installer program for Windows packages.
std::string SystemPackageInstallerProgram() { return std::string(); }

}  // namespace Korvane::Platform
