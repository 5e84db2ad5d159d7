#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Korvane::Platform {

// The file version numbers of a version resource's fixed information block.
struct FixedFileVersion {
    std::uint32_t fileVersionMS = 0;
    std::uint32_t fileVersionLS = 0;
};

// Reads the fixed version information (VS_FIXEDFILEINFO) of the file at `path`
// (narrow code page). Windows asks the system (GetFileVersionInfoW, VerQueryValueW);
// POSIX systems read the PE file's resource section themselves. Nothing when the
// file has no readable version resource.
std::optional<FixedFileVersion> ReadFixedFileVersion(const std::string& path);

}  // namespace Korvane::Platform
