#include "core/UpdateManager.h"

#include "Exception.h"
#include "Log.h"
#include "LogText.h"
#include "RedactedUrl.h"
#include "Resources.h"
#include "UserFolders.h"
#include "Utf8Paths.h"
#include "core/DownloadFileName.h"

#include <boost/filesystem/operations.hpp>

#include <stdexcept>
#include <utility>

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "update_manager";

}  // namespace

UpdateManager::UpdateManager(const std::string& definition_path, const std::string& server, FetcherSource fetchers)
    : server(server),
      definition_path(definition_path),
      resources(settings, this->server, user_folder, releases, std::move(fetchers)) {
    if (!definition_path.empty()) {
        scanner_loaded = LoadScannerDefinition(definition_path);
    }
    Log(kChannel, LOG_INFO, " Initialize UpdateManager");
    const std::string backup = definition_path + "_backup";
    boost::system::error_code error;
    if (!definition_path.empty() && !scanner_loaded && boost::filesystem::exists(SystemPath(backup), error)) {
        scanner_loaded = LoadScannerDefinition(backup);
        this->definition_path = backup;
    }
    if (const std::optional<UserFolders> folders = CreateUserFolders(kChannel)) {
        user_folder = folders->root;
        download_folder = folders->downloads;
        settings.state_folder = folders->state;
        component_info_folder = (boost::filesystem::path(folders->state) / "components").string();
    }
}

bool UpdateManager::LoadScannerDefinition(const std::string& path) {
    try {
        return scanner.LoadDefinition(path);
    } catch (const CException& error) {
        Log(kChannel, LOG_ERROR, "Scanner definition ", path, " not used: ", error.what());
        // Drops whatever was read before the exception. The false returned below lets the
        // constructor try the backup; exceptions other than CException pass through to the caller.
        scanner = Scanner("windows");
    }
    return false;
}

UpdateManager::~UpdateManager() {
    Log(kChannel, LOG_INFO, " Terminate UpdateManager");
    // Stopped here, while every member still exists, before their destruction begins.
    installs.Stop();
}

ProductEntry& UpdateManager::GetProduct(const ProductKey& key) {
    // Uses find, not operator[], so that an unknown key throws instead of adding an empty entry to
    // the table. The reference returned stays valid until that entry is erased.
    const auto found = products.find(key);
    if (found == products.end()) {
        throw std::out_of_range("invalid map<K, T> key");
    }
    return found->second;
}

boost::filesystem::path UpdateManager::DownloadPath(const std::string& url, const std::string& fallback) const {
    if (download_folder.empty()) {
        return boost::filesystem::path();  // never a file name alone: that is the current directory
    }
    return boost::filesystem::path(download_folder) / DownloadFileName(url, fallback);
}

void UpdateManager::DumpProduct(const ProductEntry& entry) const {
    const ProductDescription& d = entry.description;
    // Name, address and latest version come from the server.
    Log(kChannel, LOG_DEBUG, "Data for ", LogText(d.name), ":",
        "\n  URL:            ", LogText(RedactedUrl(d.permalink)),
        "\n  SKU:            ", d.key.sku,
        "\n  Type:           ", d.key.type,
        "\n  Local version:  ", d.installed_version,
        "\n  Latest Version: ", LogText(d.latest_version),
        "\n  Installer File: ", entry.installer.installer_file.string(),
        "\n  Status:         ", StatusName(entry.installer.status));
}

}  // namespace Korvane::UpdateManager
