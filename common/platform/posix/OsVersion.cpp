/*
 * Answers version questions from a settable Windows version, and describes the real system through
 * uname. The version is packed into one atomic number, major above minor above service pack, so a
 * reader cannot see a half-made change.
 */
#include "platform/OsVersion.h"

#include <sys/utsname.h>

#include <atomic>
#include <string>
#include <tuple>

namespace Korvane::Platform {

namespace {

std::atomic<std::uint64_t> reportedVersion{
    (std::uint64_t{kPosixReportedWindowsVersion.major} << 32) |
    (std::uint64_t{kPosixReportedWindowsVersion.minor} << 16) | kPosixReportedWindowsVersion.servicePackMajor};

}  // namespace

void SetReportedWindowsVersion(const WindowsVersion& version) {
    reportedVersion.store((std::uint64_t{version.major} << 32) | (std::uint64_t{version.minor} << 16) |
                              version.servicePackMajor,
                          std::memory_order_relaxed);
}

bool OsVersionAtLeast(std::uint16_t major, std::uint16_t minor, std::uint16_t servicePackMajor) {
    const std::uint64_t wanted =
        (std::uint64_t{major} << 32) | (std::uint64_t{minor} << 16) | servicePackMajor;
    // One comparison covers all three parts: 6.1 with service pack 1 is 0x600010001, below
    // 0x600020000 for 6.2.
    return reportedVersion.load(std::memory_order_relaxed) >= wanted;
}

bool Is64BitOperatingSystem() {
    // A 64-bit process needs a 64-bit system; only a 32-bit one has to ask the kernel.
    if (sizeof(void*) == 8) {
        return true;
    }
    utsname name{};
    if (uname(&name) != 0) {
        return false;
    }
    return std::string(name.machine).find("64") != std::string::npos;
}

std::string OsDescription() {
    utsname name{};
    if (uname(&name) != 0) {
        return "POSIX";
    }
    return std::string(name.sysname) + " " + name.release;
}

}  // namespace Korvane::Platform
