#pragma once

#include <string>

namespace Korvane::UpdateManager {

// The file name a download from `url` is stored under: the text after the URL's last
// '/' or '\', without query or fragment, made safe with SafeFileName. When nothing
// usable is left (empty, ".", "..", dots and spaces only), `fallback` made safe.
std::string DownloadFileName(const std::string& url, const std::string& fallback);

}  // namespace Korvane::UpdateManager
