#pragma once

#include "core/EventSource.h"
#include "core/Events.h"
#include "core/InstallQueue.h"
#include "core/ProductEntry.h"
#include "core/ProductProgress.h"
#include "core/ReleaseAcceptance.h"
#include "core/ResourcesQueries.h"
#include "core/UpdateSettings.h"
#include "model/ProductInfo.h"
#include "model/ProductKey.h"
#include "scanner/Scanner.h"

#include <boost/filesystem/path.hpp>
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

class ProductUpdate;

// Restart flag of LaunchDownload: cancel any earlier download (deleting its files)
// and start regardless of the status.
constexpr int kLaunchDownloadRestart = 1;

// The update engine: a table of products, each with its description, install command
// and downloader; asks the resources server for the latest versions, drives
// downloads and installs, and announces changes through four event channels.
// Every operation runs on the owner's thread (the GUI message thread in the
// updater); events are raised synchronously on that thread. Only the resources
// queries of background refreshes and the install thread run elsewhere, touching none
// of the engine's state. The process-wide TLS set-up (TlsSetUp) is the owner's to make,
// once, before the first update manager.
class UpdateManager : public EventSource<ProductListChangedEvent>,
                      public EventSource<ProductChangedEvent>,
                      public EventSource<DownloadProgressEvent>,
                      public EventSource<InstallFinishedEvent> {
public:
    using EventSource<ProductListChangedEvent>::AddListener;
    using EventSource<ProductChangedEvent>::AddListener;
    using EventSource<DownloadProgressEvent>::AddListener;
    using EventSource<InstallFinishedEvent>::AddListener;
    using EventSource<ProductListChangedEvent>::RemoveListener;
    using EventSource<ProductChangedEvent>::RemoveListener;
    using EventSource<DownloadProgressEvent>::RemoveListener;
    using EventSource<InstallFinishedEvent>::RemoveListener;

    // `server` is the resources server address (a URL without scheme means http).
    // The download folder is the updater's own per-user folder "updater/downloads",
    // created owner-only (CreateUserFolders); when it cannot be made, the folders stay
    // empty and every product's status is Error, so no update starts. A
    // non-empty `definition_path` names a scanner definition file, loaded at once (its
    // "_backup" copy when it cannot be loaded); a definition naming an unknown macro is
    // logged and leaves the scanner empty. `fetchers` makes the fetcher of each
    // resources query.
    UpdateManager(const std::string& definition_path, const std::string& server,
                  FetcherSource fetchers = NewWebFetcher);
    // Stops the install thread if one runs (a running command is waited for).
    ~UpdateManager() override;
    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    const UpdateSettings& Settings() const { return settings; }
    // Replaces the settings; the download limits apply to downloads launched from then
    // on. Start from Settings() to keep the default state folder.
    void Configure(const UpdateSettings& settings) { this->settings = settings; }

    // Adds or replaces a product's local facts, asks the server and updates its entry.
    void AddProduct(const ProductInfo& info);
    // Re-reads the product's facts and processes them like AddProduct; false when the
    // product is not in the table.
    bool RefreshProduct(const ProductKey& key);
    // RefreshProduct without waiting for the resources server: the product's facts are
    // applied at once with what the engine knows, and the server is asked on a thread
    // of its own (unless such a query for the product is already under way, whose
    // answer then serves); the Update after its answer arrives applies it as
    // RefreshProduct would. The engine's own refreshes, after downloads and installs,
    // go this way. False when the product is not in the table.
    bool RefreshProductInBackground(const ProductKey& key);
    // Whether the server's answer to a background refresh of the product is still to
    // be applied.
    bool Refreshing(const ProductKey& key) const { return resources.Refreshing(key); }
    // Creates missing entries, stores the infos and asks the server about those that
    // want it, one request per product type.
    void ProcessProductInfo(const std::vector<ProductInfo>& infos);

    // The entry of a product; std::out_of_range "invalid map<K, T> key" when unknown.
    ProductEntry& GetProduct(const ProductKey& key);
    // Where the product's update stands (status, download and install fractions, its
    // installer file); nothing when the product is not in the table.
    std::optional<ProductProgress> Progress(const ProductKey& key) const;
    // Where a download from `url` is stored: the download folder joined with the URL's
    // file name, or with `fallback` when the URL names no usable file; empty without
    // a download folder.
    boost::filesystem::path DownloadPath(const std::string& url, const std::string& fallback) const;

    // One periodic step over all products: applies the answers of background
    // refreshes, polls downloads, queues installs, follows the files on disk.
    void Update();
    // Takes every finished install run from the install thread and refreshes its product.
    void ProcessCompletedInstalls();

    // Starts or resumes the latest installer's download (flags: kLaunchDownloadRestart).
    bool LaunchDownload(const ProductKey& key, int flags);
    // Stops a running download and waits for its task.
    bool StopDownload(const ProductKey& key);
    // Stops the download and deletes its files and confirm files.
    bool CancelDownload(const ProductKey& key);
    // Hands the verified installer to the install thread at the next Update.
    bool LaunchInstall(const ProductKey& key, bool silent, const std::string& extra_argument,
                       const std::string& extraction_folder);

    // Tells the engine that its owner is about to end: from then on products are
    // refreshed from what the engine already knows, without asking the resources
    // server, so that no refresh (such as the one after an install) holds the owner up.
    void SetFinishing() { resources.SetFinishing(); }

    // Writes a product's diagnostic block on "update_manager" at debug level.
    void DumpProduct(const ProductEntry& entry) const;

    const std::string& DownloadFolder() const { return download_folder; }
    // The per-user folder "updater/" (release notes pages go to its "temp/") and its
    // "state/" folder, for what the engine keeps between runs; empty when they could
    // not be created.
    const std::string& UserFolder() const { return user_folder; }
    const std::string& StateFolder() const { return settings.state_folder; }
    // Whether the last load of the scanner definition succeeded, and the file in use.
    bool ScannerLoaded() const { return scanner_loaded; }
    const std::string& DefinitionPath() const { return definition_path; }
    const Scanner& GetScanner() const { return scanner; }

private:
    // The info RefreshProduct processes for `key`: the scanner's search result, or the
    // entry's current facts; nothing when the product is not in the table.
    std::optional<ProductInfo> CurrentFacts(const ProductKey& key);
    // Where the install thread records the installs of `key` (InstallRecord); "" without
    // a state folder.
    std::string InstallRecordPath(const ProductKey& key) const;
    // An install record that an earlier run left for `key` (it ended before it saw its
    // install end) counts as that run's install of the version it names: recorded as
    // installed, logged, and removed. Nothing while the install thread runs one.
    void TakeOverInstallRecord(const ProductKey& key);
    // Stores `infos` in their entries (creating missing ones); answers the groups of
    // SKUs, by type, to ask the server about.
    ResourcesGroups StoreProductInfo(const std::vector<ProductInfo>& infos);
    // Applies the descriptions of the entries in [first, last) to their install
    // commands (but those out on the install thread), then dumps the table.
    void UpdateEntries(ProductTable::iterator first, ProductTable::iterator last);
    // The description of an entry applied before is applied again: the download's file
    // and digests change only while no download or install is under way.
    void ReapplyDescription(const ProductKey& key, ProductEntry& entry);
    // A new entry's install command is made from its description.
    void FirstApplyDescription(const ProductKey& key, ProductEntry& entry);
    void BuildInstallerComponents(ProductEntry& entry) const;
    void UpdateProduct(const ProductKey& key, ProductEntry& entry);
    // One step of a running download, as its downloader reports; false for a report
    // the step leaves alone.
    bool FollowDownload(const ProductKey& key, ProductEntry& entry, ProductUpdate& update);
    // Records the download verified: the confirm file of the installer (whose MD5 is
    // `checksum`, or the downloader's when "") or of each component fetched.
    void CompleteDownload(const ProductKey& key, ProductEntry& entry, const std::string& checksum = "");
    // Starts the download of the entry's route step (the installer, or a patch or
    // compressed installer, resumed from what is on disk).
    void LaunchRouteStep(ProductEntry& entry);
    // The route step failed for `reason`: its file goes, one line is logged, and the
    // next step starts. The last step (the installer itself) is never passed over.
    void NextRouteStep(const ProductKey& key, ProductEntry& entry, const std::string& reason);
    // The route step's file is fetched: its installer is made on a task of its own and
    // then verified, or the next step starts.
    void FollowDecoding(const ProductKey& key, ProductEntry& entry);
    // Starts the list download of the components' route steps (ComponentItems).
    void LaunchComponentSteps(ProductEntry& entry);
    // The same after a component's step failed: the list's bytes are counted anew.
    void RelaunchComponentSteps(ProductEntry& entry);
    // The route step of the component whose file is `file` failed for `reason`: its
    // file goes, one line is logged, and the component's next step is the one to fetch.
    void NextComponentStep(const ProductKey& key, ProductEntry& entry, const std::string& file,
                           const std::string& reason);
    // The list download of the components' steps completed: the files of patches and
    // compressed files fetched are decoded on a task of their own, then the components
    // that failed go on with their next steps, or the download completes.
    void FollowComponentDecoding(const ProductKey& key, ProductEntry& entry);

    // Loads the definition file; an unknown macro is logged and empties the scanner.
    bool LoadScannerDefinition(const std::string& path);

    Scanner scanner{"windows"};
    std::string server;
    UpdateSettings settings;
    ProductTable products;
    std::string download_folder;
    std::string user_folder;
    // Where each product's components tell what is installed: in "<type>_<sku>/", the
    // file "<kind>.info", whose second line is the installed component's hash. The
    // per-user "updater/state/components"; empty without the per-user folders, when
    // every component counts as not installed.
    std::string component_info_folder;
    bool scanner_loaded = false;
    std::string definition_path;
    // Signed releases refused and accepted.
    ReleaseAcceptance releases{settings, server};
    // Asking the server: at once, and the background refreshes.
    ResourcesQueries resources;
    // The install commands out on the install thread, whose products stay "in progress"
    // and untouched until they come back; the thread ends with the update manager.
    InstallQueue installs;
};

}  // namespace Korvane::UpdateManager
