#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace Korvane::Platform {

// The file version of a version resource's fixed part (VS_FIXEDFILEINFO): major and
// minor in the high and low words of fileVersionMS, build and revision in those of
// fileVersionLS.
struct FixedFileVersion {
    std::uint32_t fileVersionMS = 0;
    std::uint32_t fileVersionLS = 0;
};

// Reads the fixed file version from the version resource of a Windows program or
// library (PE file, 32- or 64-bit); nothing when the file cannot be read or has no
// version resource. POSIX builds read the PE file's resources themselves.
std::optional<FixedFileVersion> ReadFixedFileVersion(const std::filesystem::path& file);

}  // namespace Korvane::Platform
