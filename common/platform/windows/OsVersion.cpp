/*
 * Answers questions about the running Windows: whether it has at least a given version, whether it
 * is 64-bit, and how to describe it in text.
 */
#include "platform/OsVersion.h"

#include <windows.h>

#include <string>

namespace Korvane::Platform {

// Has no effect here, as the checks below ask the system itself.
void SetReportedWindowsVersion(const WindowsVersion&) {}

bool OsVersionAtLeast(std::uint16_t major, std::uint16_t minor, std::uint16_t servicePackMajor) {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwMajorVersion = major;
    info.dwMinorVersion = minor;
    info.wServicePackMajor = servicePackMajor;
    DWORDLONG mask = 0;
    // The parts are compared in order of weight, so 10.0 without a service pack satisfies a
    // request for 6.1 with service pack 1.
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
}

bool Is64BitOperatingSystem() {
    if (sizeof(void*) == 8) {
        return true;
    }
    // A 32-bit process runs under WOW64 only on a 64-bit system; a failed query counts as no.
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

std::string OsDescription() {
    // RtlGetVersion answers with the true version; GetVersionExW depends on the
    // manifest and is deprecated.
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    // ntdll is loaded in every process, and this call adds no reference that would need freeing.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto getVersion =
        ntdll != nullptr ? reinterpret_cast<RtlGetVersionFunction>(
                               reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                         : nullptr;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    // RtlGetVersion returns a status where 0 is success, unlike the BOOL calls above.
    if (getVersion == nullptr || getVersion(&info) != 0) {
        return "Windows";
    }
    return "Windows " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
           std::to_string(info.dwBuildNumber);
}

}  // namespace Korvane::Platform
