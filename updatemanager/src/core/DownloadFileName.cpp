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
    const bool usable = FileNameProblem(name).empty() && CharacterCount(name) <= kMaxDownloadFileName;
    return SafeFileName(usable ? name : fallback);
}

}  // namespace Korvane::UpdateManager
