#include "model/ProductInfo.h"

#include "Utf8Paths.h"
#include "Version.h"

#include <boost/filesystem/operations.hpp>

namespace Korvane::UpdateManager {

ProductInfo::ProductInfo(const ProductKey& key, const std::string& name, const std::string& installed_version,
                         const std::string& extraction_folder)
    : key(key), name(name), installed_version(installed_version), extraction_folder(extraction_folder) {}

void ProductInfo::CheckUninstaller() {
    uninstaller_index = 0;
    uninstaller_found = false;
    if (uninstallers.empty()) {
        return;
    }
    if (!uninstaller_min_version.empty() && PackVersion(installed_version) < PackVersion(uninstaller_min_version)) {
        return;
    }
    for (std::size_t i = 0; i < uninstallers.size(); ++i) {
        boost::system::error_code error;
        if (boost::filesystem::exists(SystemPath(uninstallers[i]), error)) {
            uninstaller_found = true;
            uninstaller_index = static_cast<std::uint32_t>(i);
            return;
        }
    }
}

}  // namespace Korvane::UpdateManager
