// Bringing products into the table and keeping their descriptions current.
#include "core/UpdateManager.h"

#include "Log.h"
#include "LogText.h"
#include "PortableFileName.h"
#include "Timing.h"
#include "core/ProductUpdate.h"
#include "core/SafeFileName.h"
#include "install/InstallRecord.h"
#include "platform/NativePath.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <optional>

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "update_manager";

// The second line of a component's ".info" file, without carriage returns; "" when
// the file cannot be read.
std::string InstalledHash(const boost::filesystem::path& infoFile) {
    std::ifstream in(Platform::NativePath(infoFile.string()));
    std::string line;
    if (!std::getline(in, line) || !std::getline(in, line)) {
        return std::string();
    }
    // The hash is later compared as a whole string with the expected one
    // (ProductUpdate::ComponentListed), so a '\r' left over from a CRLF line ending would make an
    // installed component look outdated.
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    return line;
}

// What a download is verified against: the description's MD5 and, when it gives one,
// its SHA-256.
Digests VerifiedDigests(const std::string& md5, const std::string& sha256) {
    // The "md5" entry is there even when the description gives no MD5, with an empty value; only
    // "sha256" is left out when empty.
    Digests digests{{"md5", md5}};
    if (!sha256.empty()) {
        digests["sha256"] = sha256;
    }
    return digests;
}

}  // namespace

void UpdateManager::AddProduct(const ProductInfo& info) {
    ProcessProductInfo({info});
    // The lookup comes after ProcessProductInfo, because StoreProductInfo creates the entry of a
    // product not seen before. UpdateEntries then gets the range of that single entry.
    const auto found = products.find(info.key);
    if (found != products.end()) {
        UpdateEntries(found, std::next(found));
    }
}

// The scanner's facts win over the ones in the table, so that a refresh picks up what is found on
// the machine; the table serves products that the scanner does not have, and nullopt means that
// neither knows the key.
std::optional<ProductInfo> UpdateManager::CurrentFacts(const ProductKey& key) {
    if (scanner.HasProduct(key)) {
        return scanner.SearchProduct(key);
    }
    const auto found = products.find(key);
    if (found == products.end()) {
        return std::nullopt;
    }
    // The cast picks the ProductInfo part of the description and the return copies it, so the
    // caller's value does not change when StoreProductInfo writes to the same entry.
    return static_cast<const ProductInfo&>(found->second.description);
}

bool UpdateManager::RefreshProduct(const ProductKey& key) {
    const std::optional<ProductInfo> info = CurrentFacts(key);
    if (!info) {
        return false;
    }
    AddProduct(*info);
    return true;
}

ResourcesGroups UpdateManager::StoreProductInfo(const std::vector<ProductInfo>& infos) {
    Log(kChannel, LOG_INFO, " Getting descriptions for all products");
    ResourcesGroups groups;
    for (const ProductInfo& info : infos) {
        // operator[] creates the entry on first sight; a known product keeps its entry with its
        // installer and downloader.
        ProductEntry& entry = products[info.key];
        // Only the ProductInfo part is overwritten. The fields that ProductDescription adds keep
        // their earlier values until a new answer about the product replaces them.
        static_cast<ProductInfo&>(entry.description) = info;
        if (info.get_resources) {
            // SKUs are collected under their type: the keys {"A", "soft"} and {"B", "soft"} give
            // one group "soft" with A and B. A product without get_resources has its entry stored
            // but is not asked about.
            groups[info.key.type].push_back(info.key.sku);
        }
    }
    return groups;
}

// Differs from RefreshProduct in that it bypasses ProcessProductInfo: no install record is taken
// over, and the entry is applied at once with the description that the table holds at that moment.
bool UpdateManager::RefreshProductInBackground(const ProductKey& key) {
    const std::optional<ProductInfo> info = CurrentFacts(key);
    if (!info) {
        return false;
    }
    resources.QueryInBackground(key, StoreProductInfo({*info}));
    // std::next needs a real entry. StoreProductInfo has just ensured one under the key inside
    // `info`, so the facts must carry the same key that was asked for.
    const auto found = products.find(key);
    UpdateEntries(found, std::next(found));
    return true;
}

std::string UpdateManager::InstallRecordPath(const ProductKey& key) const {
    if (settings.state_folder.empty()) {
        return std::string();
    }
    // For the SKU "123" of type "soft" the name is built from "soft_123", passed through
    // SafeFileName since both parts are free text that ends up in a path.
    const std::string name = "install-" + SafeFileName(key.type + "_" + key.sku) + ".json";
    return (boost::filesystem::path(settings.state_folder) / name).string();
}

void UpdateManager::TakeOverInstallRecord(const ProductKey& key) {
    const std::string path = InstallRecordPath(key);
    // While the install thread holds the product, a record belongs to the run under way and not to
    // an earlier one, so it must stay where it is.
    if (path.empty() || installs.Holds(key)) {
        return;
    }
    const std::optional<InstallRecord> record = ReadInstallRecord(path);
    if (record) {
        // Whether or not the installer was seen to end, it ran for this version: running
        // it again could install the same release twice.
        Log(kChannel, LOG_WARNING, "An earlier run of ", key.type, "/", key.sku, " ended ",
            record->ended ? "after" : "while", " the installer of ", LogText(record->version),
            record->ended ? " succeeded" : " ran", "; that version counts as installed");
        releases.RecordInstalled(key, record->version);
    }
    // The record goes last: if the process ends before this line, the next run finds it again. It
    // is also removed when it could not be read, so it is not met again at each query.
    RemoveInstallRecord(path);
}

void UpdateManager::ProcessProductInfo(const std::vector<ProductInfo>& infos) {
    CTiming timing("ProcessProductInfo", LOG_NOTICE, true);
    for (const ProductInfo& info : infos) {
        // Records are taken over for the whole list before the query, so the versions they name
        // are already recorded when the answers are handled.
        TakeOverInstallRecord(info.key);
    }
    // StoreProductInfo runs as an argument, hence before Query itself, and leaves an entry in the
    // table for each product asked about.
    resources.Query(StoreProductInfo(infos), products);
}

void UpdateManager::UpdateEntries(ProductTable::iterator first, ProductTable::iterator last) {
    for (auto it = first; it != last; ++it) {
        if (installs.Holds(it->first)) {
            continue;  // the install thread holds its command; the status stays "in progress"
        }
        // The first pass has to set the installer up through Init; later passes must keep the
        // target of a download or install that is under way.
        if (it->second.installer.initialised) {
            ReapplyDescription(it->first, it->second);
        } else {
            FirstApplyDescription(it->first, it->second);
        }
    }
    Log(kChannel, LOG_DEBUG, "  Local computed data:");
    // The dump covers the whole table, not just the range, and the list event below is raised once
    // per call, even when the loop skipped its entries.
    for (const auto& product : products) {
        DumpProduct(product.second);
    }
    EventSource<ProductListChangedEvent>::Raise(ProductListChangedEvent{});
}

void UpdateManager::ReapplyDescription(const ProductKey& key, ProductEntry& entry) {
    const ProductDescription& description = entry.description;
    Installer& installer = entry.installer;
    // The list is rebuilt before DescriptionApplied, which can move the pending components on
    // according to the files on disk.
    BuildInstallerComponents(entry);
    const boost::filesystem::path path = DownloadPath(description.permalink, key.type + "_" + key.sku);
    const bool changed = installer.download_url != description.permalink || installer.installer_file != path;
    ProductUpdate update(installer);
    // Asked before DescriptionApplied, which may change the status: a paused download whose file
    // has gone becomes UpdateNeeded there.
    const bool busy = update.Busy();
    if (changed && !busy) {
        installer.download_url = description.permalink;
        installer.installer_file = path;
    }
    // A busy product keeps the facts of the release it is working on. If 1.2 is paused when the
    // description moves to 1.3, the address, file, version and digests stay those of 1.2; mixing
    // them would check one release's file against another's digests.
    if (!busy) {
        installer.version = description.latest_version;
        installer.digests = VerifiedDigests(description.checksum, description.sha256);
        installer.kind = description.installer_kind;
        installer.silent_arguments = description.silent_arguments;
    }
    update.DescriptionApplied(description.ComparedVersion(), description.latest_version,
                              description.IsSupportedPlatform(), !download_folder.empty(), releases.Refused(key),
                              resources.ServerBusyFor(key));
}

void UpdateManager::FirstApplyDescription(const ProductKey& key, ProductEntry& entry) {
    const ProductDescription& description = entry.description;
    Installer& installer = entry.installer;
    const std::string fallback = key.type + "_" + key.sku;
    std::string uninstaller;
    if (!description.uninstallers.empty()) {
        // An index outside the list falls back to the first uninstaller: with two entries, index 1
        // takes the second and index 5 the first. An empty list leaves the path empty.
        const std::size_t index =
            description.uninstaller_index < description.uninstallers.size() ? description.uninstaller_index : 0;
        uninstaller = description.uninstallers[index];
    }
    installer.Init(description.permalink, DownloadPath(description.permalink, fallback),
                   boost::filesystem::path(uninstaller), key);
    installer.silent = false;
    // These facts are filled in before DescriptionApplied, because its look at the download works
    // on this same installer.
    installer.version = description.latest_version;
    installer.digests = VerifiedDigests(description.checksum, description.sha256);
    installer.kind = description.installer_kind;
    installer.silent_arguments = description.silent_arguments;
    ProductUpdate(installer).DescriptionApplied(description.ComparedVersion(), description.latest_version,
                                                description.IsSupportedPlatform(), !download_folder.empty(),
                                                releases.Refused(key), resources.ServerBusyFor(key));
    BuildInstallerComponents(entry);
    // Raised for a first application only; a reapplied description is announced just by the list
    // event of UpdateEntries.
    EventSource<ProductChangedEvent>::Raise(ProductChangedEvent{key});
}

void UpdateManager::BuildInstallerComponents(ProductEntry& entry) const {
    const ProductDescription& description = entry.description;
    std::vector<InstallerComponent>& components = entry.installer.components;
    // The list starts afresh at each application, so a component's earlier state is dropped and
    // its installed hash decides anew.
    components.clear();
    // Only the updater's own folder tells what is installed: never the working folder,
    // where anyone may leave a file that would skip a component.
    const boost::filesystem::path infoFolder =
        component_info_folder.empty()
            ? boost::filesystem::path()
            : boost::filesystem::path(component_info_folder) /
                  SafeFileName(description.key.type + "_" + description.key.sku);
    for (const ResourceComponent& resource : description.components) {
        InstallerComponent component;
        component.url = resource.permalink;
        // A kind that cannot name a file (control characters...) does not reach a path,
        // nor the log lines that show it.
        const std::string fallbackName = FileNameProblem(resource.kind).empty()
                                             ? resource.kind
                                             : "component" + std::to_string(components.size() + 1);
        // The number in the fallback is the component's position: for the third one, two are
        // already in the list, which gives "component3" and, for product "123" of type "soft", the
        // name "soft_123_component3".
        component.file =
            DownloadPath(resource.permalink, description.key.type + "_" + description.key.sku + "_" + fallbackName);
        component.installed_hash =
            infoFolder.empty() ? std::string() : InstalledHash(infoFolder / (SafeFileName(resource.kind) + ".info"));
        component.expected_hash = resource.hash;
        component.digests = VerifiedDigests(resource.checksum, resource.sha256);
        // Must follow the assignments of the address, file and both hashes, from which it derives
        // the state, and precede push_back, which stores a copy.
        ProductUpdate::ComponentListed(component);
        components.push_back(component);
    }
}

}  // namespace Korvane::UpdateManager
