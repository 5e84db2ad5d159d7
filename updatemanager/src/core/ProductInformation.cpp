// Bringing products into the table and keeping their descriptions current.
#include "core/UpdateManager.h"

#include "Log.h"
#include "LogText.h"
#include "RedactedUrl.h"
#include "StlUtils.h"
#include "Timing.h"
#include "core/ResourcesUrl.h"
#include "core/RollbackState.h"
#include "core/SafeFileName.h"
#include "web/WebClient.h"

#include <boost/filesystem.hpp>

#include <chrono>
#include <fstream>
#include <optional>

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "update_manager";

// The second line of a component's ".info" file, without carriage returns; "" when
// the file cannot be read.
std::string InstalledHash(const boost::filesystem::path& infoFile) {
    std::ifstream in(infoFile.string());
    std::string line;
    if (!std::getline(in, line) || !std::getline(in, line)) {
        return std::string();
    }
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    return line;
}

}  // namespace

void UpdateManager::RefuseWithoutDownloadFolder(Installer& installer) const {
    const ProductStatus status = installer.status;
    if (download_folder.empty() && status != ProductStatus::Unknown && status != ProductStatus::UpToDate) {
        installer.status = ProductStatus::Error;
    }
}

void UpdateManager::AddProduct(const ProductInfo& info) {
    ProcessProductInfo({info});
    const auto found = products.find(info.key);
    if (found != products.end()) {
        UpdateEntries(found, std::next(found));
    }
}

bool UpdateManager::RefreshProduct(const ProductKey& key) {
    ProductInfo info;
    if (scanner.HasProduct(key)) {
        info = scanner.SearchProduct(key);
    } else {
        const auto found = products.find(key);
        if (found == products.end()) {
            return false;
        }
        info = found->second.description;
    }
    AddProduct(info);
    return true;
}

void UpdateManager::ProcessProductInfo(const std::vector<ProductInfo>& infos) {
    CTiming timing("ProcessProductInfo", LOG_NOTICE, true);
    Log(kChannel, LOG_INFO, " Getting descriptions for all products");
    std::map<std::string, std::vector<std::string>> groups;
    for (const ProductInfo& info : infos) {
        ProductEntry& entry = products[info.key];
        static_cast<ProductInfo&>(entry.description) = info;
        if (info.get_resources) {
            groups[info.key.type].push_back(info.key.sku);
        }
    }
    QueryResources(groups);
}

void UpdateManager::QueryResources(const std::map<std::string, std::vector<std::string>>& groups) {
    if (finishing && !groups.empty()) {
        Log(kChannel, LOG_INFO, " Finishing: the resources server is not asked");
        return;
    }
    WebClient client;
    client.SetDeadline(Poco::Timespan(std::chrono::microseconds(resources_deadline).count()));
    const bool signedReleases = !trusted_keys.empty();
    std::optional<RollbackState> state;
    if (signedReleases && !state_folder.empty()) {
        state.emplace(state_folder, server);
    }
    for (const auto& [type, skus] : groups) {
        for (const std::string& sku : skus) {
            refused.erase(ProductKey{sku, type});
        }
        const std::string url = BuildResourcesUrl(server, type, skus, platform, "latest");
        boost::property_tree::ptree tree;
        std::string document;
        bool fetched = false;
        try {
            fetched = client.GetJson(url, tree, request_headers, &document);
        } catch (const std::exception& error) {
            // A server address the URI parser rejects: no request could be made.
            Log(kChannel, LOG_ERROR, " Could not connect to resources server. (", RedactedUrls(error.what()), ")");
            return;
        }
        if (!fetched) {
            if (client.state() == RequestState::ConnectionFailed) {
                Log(kChannel, LOG_ERROR, " Could not connect to resources server.");
                return;
            }
            Log(kChannel, LOG_ERROR, " Could not get product information for ", stlutils::join(skus.begin(), skus.end()),
                ": invalid response (no response or invalid json format");
            continue;
        }
        if (signedReleases && !AuthenticDocument(client, url, document, tree, type, skus)) {
            continue;
        }
        const auto resources = tree.get_child_optional("resources");
        if (!resources) {
            continue;
        }
        for (const auto& element : *resources) {
            const std::string sku = element.second.get<std::string>("product_sku", "");
            const std::string productId = element.second.get<std::string>("product_id", "");
            if (sku.empty() && productId.empty()) {
                continue;
            }
            auto found = products.find(ProductKey{productId, type});
            if (found == products.end()) {
                found = products.find(ProductKey{sku, type});
            }
            if (found == products.end()) {
                Log(kChannel, LOG_ERROR, "Server gave an unknown sku/product_id: ", "\n[LOG] ## ", "sku", " = ", LogText(sku),
                    "\n[LOG] ## ", "product_id", " = ", LogText(productId));
                continue;
            }
            if (signedReleases && !AcceptRelease(found->first, element.second, state ? &*state : nullptr)) {
                continue;
            }
            if (!found->second.description.AddResourceServerInfo(element.second)) {
                Log(kChannel, LOG_WARNING, " Could not get product information for ", found->first.sku,
                    ": invalid description data");
            }
        }
        if (state) {
            state->Save();
        }
    }
}

void UpdateManager::UpdateEntries(ProductTable::iterator first, ProductTable::iterator last) {
    for (auto it = first; it != last; ++it) {
        const ProductKey& key = it->first;
        ProductEntry& entry = it->second;
        ProductDescription& description = entry.description;
        Installer& installer = entry.installer;
        const std::string fallback = key.type + "_" + key.sku;
        if (installing.count(key) != 0) {
            continue;  // the install thread holds its command; the status stays "in progress"
        }
        if (installer.initialised) {
            BuildInstallerComponents(entry);
            const boost::filesystem::path path = DownloadPath(description.permalink, fallback);
            const bool changed = installer.download_url != description.permalink || installer.installer_file != path;
            const ProductStatus status = installer.status;
            const bool busy = status == ProductStatus::DownloadInProgress || status == ProductStatus::DownloadPaused ||
                              status == ProductStatus::DownloadInterrupted ||
                              status == ProductStatus::InstallerStart || status == ProductStatus::InstallInProgress;
            if (changed && !busy) {
                installer.download_url = description.permalink;
                installer.installer_file = path;
            }
            if (!busy) {
                installer.digests = {{"md5", description.checksum}};
            }
            installer.UpdateStatus(description.installed_version, description.latest_version);
            if (installer.status == ProductStatus::UpdateNeeded && !description.IsSupportedPlatform()) {
                installer.status = ProductStatus::UnsupportedOS;
            }
            RefuseWithoutDownloadFolder(installer);
            if (refused.count(key) != 0 && !busy) {
                installer.status = ProductStatus::Error;
            }
        } else {
            std::string uninstaller;
            if (!description.uninstallers.empty()) {
                const std::size_t index =
                    description.uninstaller_index < description.uninstallers.size() ? description.uninstaller_index : 0;
                uninstaller = description.uninstallers[index];
            }
            installer.Init(description.permalink, DownloadPath(description.permalink, fallback),
                           boost::filesystem::path(uninstaller), ProductStatus::Unknown, description.installed_version,
                           description.latest_version, key);
            installer.silent = false;
            installer.digests = {{"md5", description.checksum}};
            if (installer.status == ProductStatus::UpdateNeeded && !description.IsSupportedPlatform()) {
                installer.status = ProductStatus::UnsupportedOS;
            }
            RefuseWithoutDownloadFolder(installer);
            if (refused.count(key) != 0) {
                installer.status = ProductStatus::Error;
            }
            BuildInstallerComponents(entry);
            EventSource<ProductChangedEvent>::Raise(ProductChangedEvent{key});
        }
    }
    Log(kChannel, LOG_DEBUG, "  Local computed data:");
    for (const auto& product : products) {
        DumpProduct(product.second);
    }
    EventSource<ProductListChangedEvent>::Raise(ProductListChangedEvent{});
}

void UpdateManager::BuildInstallerComponents(ProductEntry& entry) const {
    const ProductDescription& description = entry.description;
    std::vector<InstallerComponent>& components = entry.installer.components;
    components.clear();
    const boost::filesystem::path infoFolder =
        boost::filesystem::path(description.prefs_path).parent_path() / "Install";
    for (const ResourceComponent& resource : description.components) {
        InstallerComponent component;
        component.url = resource.permalink;
        component.file =
            DownloadPath(resource.permalink, description.key.type + "_" + description.key.sku + "_" + resource.kind);
        component.installed_hash = InstalledHash(infoFolder / (SafeFileName(resource.kind) + ".info"));
        component.expected_hash = resource.hash;
        component.digests = {{"md5", resource.checksum}};
        if (component.installed_hash == resource.hash) {
            component.state = ProductStatus::UpToDate;
        } else if (!resource.permalink.empty() && !component.file.empty()) {
            component.state = ProductStatus::UpdateNeeded;
        } else {
            component.state = ProductStatus::Unknown;
        }
        components.push_back(component);
    }
}

}  // namespace Korvane::UpdateManager
