// Starting, stopping and cancelling downloads, and launching installs.
#include "core/UpdateManager.h"

#include "Log.h"
#include "LogText.h"
#include "QuotedPath.h"
#include "Utf8Paths.h"
#include "core/InstallerRoute.h"
#include "core/ProductUpdate.h"
#include "install/ConfirmFile.h"
#include "platform/NoFollowFile.h"

#include <boost/filesystem.hpp>

#include <algorithm>

namespace Korvane::UpdateManager {

namespace fs = boost::filesystem;

namespace {

constexpr const char* kChannel = "update_manager";

// Deletes a downloaded file and then its confirm file; false (logged) on the first error.
bool DeleteDownload(const fs::path& file) {
    // Removing a path that does not exist is no error here, so a product with nothing downloaded
    // passes. The download goes first: when it cannot be removed, the return below leaves its
    // confirm file in place.
    for (const fs::path& path : {file, ConfirmPathOf(file)}) {
        boost::system::error_code error;
        fs::remove(SystemPath(path), error);
        if (error) {
            Log(kChannel, LOG_ERROR, "Could not delete ", QuotedPath(path.string()), ": ", error.message());
            return false;
        }
    }
    return true;
}

// Deletes what the ways to the installer `file` left beside it: fetched patches and
// compressed installers, an installer half decoded.
void DeleteRouteFiles(const fs::path& file) {
    boost::system::error_code error;
    // A folder that cannot be opened sets `error`, which ends the loop before its first pass; an
    // error while stepping ends it too. Files that cannot be removed are passed over, so callers
    // are not told what stayed behind.
    for (fs::directory_iterator entry(SystemPath(file.parent_path()), error), end; !error && entry != end;
         entry.increment(error)) {
        if (IsRouteFileOf(file, entry->path().filename().string())) {
            boost::system::error_code ignored;
            fs::remove(entry->path(), ignored);
        }
    }
}

// Whether `file` may be downloaded: an absolute path (in the private download folder)
// whose folder exists or could be made; false (logged) otherwise.
bool DownloadFolderReady(const ProductKey& key, const ProductDescription& description, const fs::path& file) {
    if (!file.is_absolute()) {
        // Without the private download folder there is nowhere safe to put the file.
        Log(kChannel, LOG_ERROR, "No download folder for ", LogText(description.name), " (", key.type, "/", key.sku,
            ")");
        return false;
    }
    const fs::path folder = file.parent_path();
    if (folder.empty()) {
        return true;
    }
    try {
        const fs::path systemFolder = SystemPath(folder);
        if (!fs::exists(systemFolder) && fs::is_directory(SystemPath(folder.parent_path())) &&
            !fs::create_directory(systemFolder)) {
            Log(kChannel, LOG_ERROR, "Can't create download dir '", QuotedPath(folder.string()), "'.");
            return false;
        }
    } catch (const fs::filesystem_error& error) {
        Log(kChannel, LOG_ERROR, "Can't create download dir '", QuotedPath(folder.string()), "': ", error.what());
        return false;
    }
    return true;
}

// The bytes of `file` on disk, at most `size`; 0 when it is not a plain file.
std::uint64_t BytesOnDisk(const fs::path& file, std::uint64_t size) {
    // The cap keeps the count within the size the release states: 120 bytes on disk for a size of
    // 100 give 100. Only the length is looked at, not the content.
    const std::optional<Platform::FileFacts> held = Platform::RegularFileFacts(file.string());
    return held ? std::min(held->size, size) : 0;
}

// The downloads of the components not up to date, in list order: the file of each one's
// route step, resumed from what is on disk, and nothing for one already made.
std::vector<DownloadItem> ComponentItems(const ProductDescription& description, const Installer& installer,
                                         const std::map<std::string, ComponentRouteState>& routes) {
    std::vector<DownloadItem> items;
    for (const InstallerComponent& component : installer.components) {
        const ResourceComponent* resource = description.ComponentAt(component.url);
        if (resource == nullptr || component.state == ProductStatus::UpToDate) {
            continue;
        }
        const auto route = routes.find(component.file.string());
        if (route != routes.end() && (route->second.made || route->second.fetched)) {
            continue;
        }
        // A component without an entry in `routes` falls through to its whole file below. That can
        // happen because ComponentRoutes makes entries only for UpdateNeeded, while this loop
        // leaves out only UpToDate and components the description does not list.
        if (route != routes.end() && route->second.steps[route->second.step].kind != RouteKind::Whole) {
            // The file of a patch or compressed file is the engine's own: what is on disk
            // is resumed, and its SHA-256 decides.
            const RouteStep& step = route->second.steps[route->second.step];
            const fs::path fetched = FetchedFilePath(component.file, step);
            items.push_back(DownloadItem{step.url, fetched.string(), "", static_cast<std::int64_t>(step.size),
                                         static_cast<std::int64_t>(BytesOnDisk(fetched, step.size)), step.sha256});
            continue;
        }
        // A whole file is written straight to the component's own path, so it carries the checksum
        // the release gives for it; the item for a patch or compressed file passes an empty
        // checksum and relies on the step's SHA-256.
        items.push_back(DownloadItem{component.url, component.file.string(), resource->checksum,
                                     static_cast<std::int64_t>(resource->size),
                                     static_cast<std::int64_t>(BytesOnDisk(component.file, resource->size)),
                                     resource->sha256});
    }
    return items;
}

// The ways to each component to fetch: those of `kept` that still lead to the
// component's file as the release names it, new ones for the others. A component whose
// file is partly on disk goes on with that file.
std::map<std::string, ComponentRouteState> ComponentRoutes(const ProductDescription& description,
                                                           const Installer& installer, const std::string& stateFolder,
                                                           std::map<std::string, ComponentRouteState> kept) {
    std::map<std::string, ComponentRouteState> routes;
    for (const InstallerComponent& component : installer.components) {
        const ResourceComponent* resource = description.ComponentAt(component.url);
        if (resource == nullptr || component.state != ProductStatus::UpdateNeeded) {
            continue;
        }
        const std::string file = component.file.string();
        const auto old = kept.find(file);
        // The last step of a route is the whole file, so its address and SHA-256 tell which
        // release the route was made for. A kept route keeps its `step` as well: if step 0 of
        // three has failed, the next launch goes on with step 1 instead of trying step 0 again.
        // Reading back() needs `steps` to be non-empty.
        if (old != kept.end() && old->second.steps.back().url == resource->permalink &&
            old->second.steps.back().sha256 == resource->sha256) {
            ComponentRouteState& route = routes[file] = std::move(old->second);
            // Cleared so that ComponentItems lists the step's file again. It is then resumed from
            // the bytes on disk, which for a file already complete is its full size.
            route.fetched = false;
            if (route.made) {
                // Made and not recorded: the file on disk is checked as a download.
                route.steps = {route.steps.back()};
                // Index 0 is now the whole file, the one step left. `made` has to be cleared with
                // it, or ComponentItems would skip the component and its file would not be
                // checked.
                route.step = 0;
                route.made = false;
            }
            continue;
        }
        ComponentRouteState& route = routes[file];
        route.steps = ComponentRoute(
            *resource, RecordedBaseSha256(ComponentBaseOf(stateFolder, description.key, resource->kind)));
        // Bytes in the component's own file can be continued only by the whole-file step, which is
        // the last. With three steps, 4000 bytes on disk select step 2 and none select step 0.
        route.step = BytesOnDisk(component.file, resource->size) > 0 ? route.steps.size() - 1 : 0;
    }
    return routes;
}

// The way a component download takes, as progress tells it: a patch when a component's
// file comes from one, else compressed when one comes compressed, else the files.
RouteKind ComponentsRouteTaken(const std::map<std::string, ComponentRouteState>& routes) {
    RouteKind taken = RouteKind::Whole;
    for (const auto& [file, route] : routes) {
        const RouteKind kind = route.steps[route.step].kind;
        // A patch settles the answer whatever follows, while compressed only replaces the initial
        // Whole. Compressed, Patch, Whole in map order gives Compressed, then Patch, and stays
        // Patch; an empty map gives Whole.
        if (kind == RouteKind::Patch || (kind == RouteKind::Compressed && taken == RouteKind::Whole)) {
            taken = kind;
        }
    }
    return taken;
}

}  // namespace

// Runs its checks, drops old state where needed, then starts either the component queue or the
// current step of the installer's route. A check that fails is logged and returns false with
// nothing launched. A restart or a DownloadError status discards files and routes through
// CancelDownload; otherwise routes for the same release and partial files are used again.
bool UpdateManager::LaunchDownload(const ProductKey& key, int flags) {
    const auto found = products.find(key);
    if (found == products.end()) {
        Log(kChannel, LOG_ERROR, "Could not find product info for ", key.sku, " while launching download");
        return false;
    }
    if (releases.Refused(key)) {
        Log(kChannel, LOG_ERROR, "Release of ", key.type, "/", key.sku, " was refused; not downloaded");
        return false;
    }
    ProductEntry& entry = found->second;
    ProductDescription& description = entry.description;
    Installer& installer = entry.installer;
    const bool restart = (flags & kLaunchDownloadRestart) != 0;
    // This check has to stay ahead of CancelDownload below, which deletes the installer and
    // component files that the running install may still need.
    if (installs.Holds(key)) {
        Log(kChannel, LOG_WARNING, " Attempt to launch download for ", LogText(description.name), " (", key.type, "/",
            key.sku, ") but its install is in progress.");
        return false;
    }

    ProductUpdate update(installer);
    // The status is judged anew from the two versions before it is read, since both the
    // DownloadError test and DownloadMayStart depend on it.
    update.Judge(description.ComparedVersion(), description.latest_version);
    const bool componentMode = installer.UseComponents();
    // CancelDownload judges the status again once the files are gone, so the test after it no
    // longer sees the old error. It leaves the product in the table, which keeps the references
    // taken above valid.
    if (update.Status() == ProductStatus::DownloadError || restart) {
        CancelDownload(key);
    }
    if (!restart && !update.DownloadMayStart()) {
        Log(kChannel, LOG_WARNING, " Attempt to launch download for ", LogText(description.name), " (", key.type, "/",
            key.sku,
            ") but status is ", StatusName(installer.status));
        return false;
    }

    if (!DownloadFolderReady(key, description, installer.installer_file)) {
        return false;
    }

    Log(kChannel, LOG_INFO, " Launch download for ", LogText(description.name), " (", key.type, "/", key.sku, ")");
    // This value stands for a whole installer. When the step is a patch or compressed file,
    // LaunchRouteStep overwrites it from the size of that file.
    entry.resumed = installer.downloaded_bytes > 0;
    entry.downloader->SetLowSpeedLimit(settings.download_low_speed_bytes, settings.download_low_speed_window);
    if (componentMode) {
        // Each mode clears the routes of the other, so a product that changes mode between
        // launches keeps no stale route. A leftover decoding task is ended here because
        // LaunchComponentSteps does not do it, whereas LaunchRouteStep does.
        entry.route.clear();
        entry.decoding.reset();
        entry.component_routes = ComponentRoutes(description, installer, settings.state_folder,
                                                 restart ? std::map<std::string, ComponentRouteState>{}
                                                         : std::move(entry.component_routes));
        LaunchComponentSteps(entry);
    } else {
        entry.component_routes.clear();
        // The last step is the whole installer, so matching its address and SHA-256 means the
        // route still leads to the offered release. `route_step` is then left alone: a download
        // stopped at step 1 of 3 goes on at step 1, without going back to a step that failed.
        const bool sameRelease = !entry.route.empty() && entry.route.back().url == installer.download_url &&
                                 entry.route.back().sha256 == description.sha256;
        if (restart || !sameRelease) {
            // `downloaded_bytes` counts the installer's own file, which only the last step can
            // continue: with three steps, 5000 bytes select step 2 and 0 bytes select step 0.
            entry.route = InstallerRoute(description, RecordedBaseSha256(BaseOf(settings.state_folder, key)));
            // An installer partly fetched by an earlier run goes on where it stopped.
            entry.route_step = installer.downloaded_bytes > 0 ? entry.route.size() - 1 : 0;
        }
        LaunchRouteStep(entry);
    }
    update.DownloadLaunched();
    return true;
}

// Starts the download for the step at `route_step`, both for a new launch and when NextRouteStep
// moves on. The route must not be empty and the index must be within it.
void UpdateManager::LaunchRouteStep(ProductEntry& entry) {
    const Installer& installer = entry.installer;
    const RouteStep& step = entry.route[entry.route_step];
    entry.route_taken = step.kind;
    // If this entry holds the last reference, the destructor tells the decoding task to stop and
    // waits for it, so this line can block until the task has ended.
    entry.decoding.reset();
    if (step.kind == RouteKind::Whole) {
        entry.downloader->Launch(DownloadItem{installer.download_url, installer.installer_file.string(),
                                              entry.description.checksum,
                                              static_cast<std::int64_t>(entry.description.size),
                                              static_cast<std::int64_t>(installer.downloaded_bytes),
                                              entry.description.sha256},
                                 true);
        return;
    }
    // The file of a patch or compressed installer is the engine's own: what is on disk
    // is resumed, and its SHA-256 decides.
    const fs::path fetched = FetchedFilePath(installer.installer_file, step);
    // The size is read from disk because `downloaded_bytes` belongs to the installer's own file,
    // not to this one. With no plain file there, the download starts at byte 0.
    const std::optional<Platform::FileFacts> held = Platform::RegularFileFacts(fetched.string());
    entry.resumed = held && held->size > 0;
    entry.downloader->Launch(DownloadItem{step.url, fetched.string(), "", static_cast<std::int64_t>(step.size),
                                          static_cast<std::int64_t>(held ? held->size : 0), step.sha256},
                             true);
}

// Takes `route_taken` from the steps as they stand now, then queues what ComponentItems lists for
// them. `decoding` is left as it is.
void UpdateManager::LaunchComponentSteps(ProductEntry& entry) {
    entry.route_taken = ComponentsRouteTaken(entry.component_routes);
    entry.downloader->LaunchQueue(ComponentItems(entry.description, entry.installer, entry.component_routes));
}

void UpdateManager::RelaunchComponentSteps(ProductEntry& entry) {
    entry.installer.downloaded_bytes = 0;
    LaunchComponentSteps(entry);
}

// Gives up the current step of one component: deletes the file fetched for it and moves to the
// next step. Nothing is launched here; the new step is fetched once LaunchComponentSteps builds a
// queue from it. `file` must have a route, as at() throws otherwise, and the current step must not
// be the last, because the next one is read for the log.
void UpdateManager::NextComponentStep(const ProductKey& key, ProductEntry& entry, const std::string& file,
                                      const std::string& reason) {
    ComponentRouteState& route = entry.component_routes.at(file);
    const RouteStep& failed = route.steps[route.step];
    boost::system::error_code ignored;
    fs::remove(SystemPath(FetchedFilePath(file, failed)), ignored);
    ++route.step;
    Log(kChannel, LOG_WARNING, "The ", RouteKindName(failed.kind, true), " for ", key.type, "/", key.sku, " ",
        QuotedPath(fs::path(file).filename().string()), " is not used (", reason, "); the ",
        RouteKindName(route.steps[route.step].kind, true), " is fetched instead");
}

// The counterpart of NextComponentStep for a single installer, which also launches the new step
// itself. The current step must not be the last one, since the step after it is read at once.
void UpdateManager::NextRouteStep(const ProductKey& key, ProductEntry& entry, const std::string& reason) {
    // This refers to the element and not to the index, so it still names the failed step after
    // `route_step` is raised.
    const RouteStep& failed = entry.route[entry.route_step];
    boost::system::error_code ignored;
    fs::remove(SystemPath(FetchedFilePath(entry.installer.installer_file, failed)), ignored);
    ++entry.route_step;
    Log(kChannel, LOG_WARNING, "The ", RouteKindName(failed.kind), " for ", key.type, "/", key.sku,
        " is not used (", reason, "); the ", RouteKindName(entry.route[entry.route_step].kind), " is fetched instead");
    // The count so far belongs to the file just given up. Left in place, it would be passed to the
    // downloader as bytes already held when the next step is the whole installer.
    entry.installer.downloaded_bytes = 0;
    LaunchRouteStep(entry);
}

// Files on disk and the routes are kept, which is what lets a later LaunchDownload resume at the
// same step. CancelDownload builds on this and then removes both.
bool UpdateManager::StopDownload(const ProductKey& key) {
    const auto found = products.find(key);
    if (found == products.end()) {
        Log(kChannel, LOG_ERROR, "Could not find product info for ", key.sku, " while stopping download");
        return false;
    }
    ProductEntry& entry = found->second;
    Log(kChannel, LOG_INFO, "Stop download for ", LogText(entry.description.name), " (", key.sku, ")");
    ProductUpdate(entry.installer).DownloadStopped();
    entry.downloader->Stop();
    // A patch or compressed installer being decoded is decoded again from its file.
    entry.decoding.reset();
    return true;
}

// Stops first, so that the downloader and a decoding task are told to end before their files are
// deleted. With the routes cleared, the next LaunchDownload finds no matching release and builds
// new ones from the first step.
bool UpdateManager::CancelDownload(const ProductKey& key) {
    if (!StopDownload(key)) {
        return false;
    }
    const auto found = products.find(key);
    if (found == products.end()) {
        Log(kChannel, LOG_ERROR, "Could not cancel download for ", key.sku, ": product info not found");
        return false;
    }
    ProductEntry& entry = found->second;
    entry.decoding.reset();
    entry.route.clear();
    entry.component_routes.clear();
    DeleteRouteFiles(entry.installer.installer_file);
    for (const InstallerComponent& component : entry.installer.components) {
        DeleteRouteFiles(component.file);
        // The result is not used: a component file that cannot be deleted is logged and the others
        // are still tried. Only a failure on the installer's own file makes the cancel fail, and
        // the status is then not judged again.
        DeleteDownload(component.file);
    }
    if (!DeleteDownload(entry.installer.installer_file)) {
        return false;
    }
    ProductUpdate(entry.installer).Judge(entry.description.ComparedVersion(), entry.description.latest_version);
    return true;
}

// Fills in the install command and marks the install as launched, once the product is known, no
// install of it is running and its status allows one. The status is used as it was last set;
// unlike LaunchDownload, this does not call Judge first.
bool UpdateManager::LaunchInstall(const ProductKey& key, bool silent, const std::string& extra_argument,
                                  const std::string& extraction_folder) {
    const auto found = products.find(key);
    if (found == products.end()) {
        Log(kChannel, LOG_WARNING, "Could not find product info for ", key.sku, " while launching install");
        return false;
    }
    ProductEntry& entry = found->second;
    Installer& installer = entry.installer;
    if (installs.Holds(key)) {
        Log(kChannel, LOG_WARNING, "Attempt to launch installer for ", LogText(entry.description.name), " (",
            key.sku, ") but its install is in progress.");
        return false;
    }
    ProductUpdate update(installer);
    if (!update.InstallMayStart()) {
        Log(kChannel, LOG_WARNING, "Attempt to launch installer for ", LogText(entry.description.name), " (",
            key.sku, ") but installer is not available.");
        return false;
    }
    Log(kChannel, LOG_INFO, "Launch install for ", LogText(entry.description.name), " (", key.sku, ")");
    installer.silent = silent;
    installer.busy_retries = settings.installer_busy_retries;
    installer.busy_wait = settings.installer_busy_wait;
    installer.extra_argument = extra_argument;
    installer.install_record = InstallRecordPath(key);
    // The caller's folder wins, and an empty one falls back to the folder in the description.
    installer.extraction_folder = extraction_folder.empty() ? entry.description.extraction_folder : extraction_folder;
    update.InstallLaunched();
    return true;
}

}  // namespace Korvane::UpdateManager
