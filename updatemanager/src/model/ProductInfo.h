#pragma once

#include "model/ProductKey.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// What is known locally about a product: given by the caller or found by the scanner.
struct ProductInfo {
    ProductInfo() = default;
    ProductInfo(const ProductKey& key, const std::string& name, const std::string& installed_version,
                const std::string& extraction_folder);
    virtual ~ProductInfo() = default;

    // Decides uninstaller_found and uninstaller_index: the first existing path of
    // `uninstallers`, unless the installed version is below uninstaller_min_version.
    // A path that cannot be tested counts as missing.
    void CheckUninstaller();

    ProductKey key;
    std::string name;
    std::string installed_version;
    std::vector<std::string> uninstallers;
    bool uninstaller_found = false;
    std::string uninstaller_min_version;
    std::uint32_t uninstaller_index = 0;
    std::string extraction_folder;
    bool get_resources = true;
    boost::property_tree::ptree properties;
    std::string prefs_path;
};

}  // namespace Korvane::UpdateManager
