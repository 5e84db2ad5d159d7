/*
 * Cuts a file name or an extension out of a URL by plain text search; percent escapes are not
 * decoded here.
 */
#include "core/DownloadFileName.h"

#include "PortableFileName.h"
#include "core/SafeFileName.h"

namespace Korvane::UpdateManager {

std::string DownloadFileName(const std::string& url, const std::string& fallback) {
    std::string name = url.substr(0, url.find_first_of("?#"));
    const std::size_t separator = name.find_last_of("/\\");
    if (separator != std::string::npos) {
        name.erase(0, separator + 1);
    }
    // A URL ending in '/' leaves an empty name, so it takes the fallback.
    const bool usable = FileNameProblem(name).empty() && CharacterCount(name) <= kMaxDownloadFileName;
    return SafeFileName(usable ? name : fallback);
}

std::string PermalinkExtension(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    // A URL without scheme is fetched as http: it starts with the host name too.
    const std::size_t scheme = path.find("://");
    const std::size_t pathStart = path.find_first_of("/\\", scheme == std::string::npos ? 0 : scheme + 3);
    path.erase(0, pathStart == std::string::npos ? path.size() : pathStart);
    const std::size_t separator = path.find_last_of("/\\");
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name == "." || name == "..") {
        return std::string();
    }
    return name.substr(dot);
}

}  // namespace Korvane::UpdateManager
