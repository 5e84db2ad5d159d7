#pragma once

#include <cstdint>
#include <string>

namespace Korvane::Platform {

struct WindowsVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t servicePackMajor = 0;
};

// True when the running Windows is at least major.minor with the given service pack
// (VerifyVersionInfoW). POSIX systems answer for the reported version below.
bool OsVersionAtLeast(std::uint16_t major, std::uint16_t minor, std::uint16_t servicePackMajor);

// The Windows version that POSIX builds report: 10.0 without service pack unless a
// test sets another. Windows builds ask the system and ignore the setting.
constexpr WindowsVersion kPosixReportedWindowsVersion{10, 0, 0};
void SetReportedWindowsVersion(const WindowsVersion& version);

// True when the operating system is 64-bit: a 64-bit process, a 32-bit process under
// WOW64, or (POSIX) a kernel that reports a 64-bit machine.
bool Is64BitOperatingSystem();

// The running system's name and version for a User-Agent: "Windows 10.0.19045" on
// Windows, the kernel's name and release on POSIX ("Linux 6.1.0-18-amd64"); just the
// name when the version cannot be asked for.
std::string OsDescription();

}  // namespace Korvane::Platform
