/*
 * Reads the fixed version numbers from a file's version resource: size first, then the whole
 * block, then its root entry. A failure at any step gives nullopt.
 */
#include "platform/FileVersion.h"

#include <windows.h>

#include <vector>

namespace Korvane::Platform {

std::optional<FixedFileVersion> ReadFixedFileVersion(const std::filesystem::path& file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<BYTE> information(size, 0);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, information.data())) {
        return std::nullopt;
    }
    void* root = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(information.data(), L"\\", &root, &length) || root == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return std::nullopt;
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(root);
    if (fixed->dwSignature != 0xFEEF04BD) {
        return std::nullopt;
    }
    return FixedFileVersion{fixed->dwFileVersionMS, fixed->dwFileVersionLS};
}

}  // namespace Korvane::Platform
