#include "platform/FileVersion.h"

#include "Text.h"

#include <windows.h>

#include <vector>

namespace Korvane::Platform {

std::optional<FixedFileVersion> ReadFixedFileVersion(const std::string& path) {
    const std::wstring wide = Windows::Widen(path, CP_ACP);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &handle);
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<unsigned char> buffer(size, 0);
    if (!GetFileVersionInfoW(wide.c_str(), 0, size, buffer.data())) {
        return std::nullopt;
    }
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(buffer.data(), L"\\", reinterpret_cast<LPVOID*>(&info), &length) || info == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return std::nullopt;
    }
    return FixedFileVersion{info->dwFileVersionMS, info->dwFileVersionLS};
}

}  // namespace Korvane::Platform
