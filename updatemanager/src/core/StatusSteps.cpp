// The periodic steps: advancing each product from its downloader and the install thread.
#include "core/UpdateManager.h"

#include "Log.h"
#include "LogText.h"
#include "QuotedPath.h"
#include "Sha256.h"
#include "Utf8Paths.h"
#include "core/DownloadFileName.h"
#include "core/InstallerRoute.h"
#include "core/ProductUpdate.h"
#include "install/ConfirmFile.h"
#include "install/InstallRecord.h"
#include "install/InstallThread.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>

namespace Korvane::UpdateManager {

namespace fs = boost::filesystem;

namespace {

constexpr const char* kChannel = "update_manager";

// The SHA-256 that `digests` name; "" when none.
std::string Sha256Of(const Digests& digests) {
    const auto found = digests.find("sha256");
    return found != digests.end() ? found->second : std::string();
}

// After a list download of components' steps failed on a patch or compressed file:
// the file of that component, with what the items before it fetched kept (a component's
// file made, a patch or compressed file fetched), so that the next launch leaves them
// out. Nothing when the item it failed on is a component's file itself.
std::optional<std::string> FailedComponentStep(ProductEntry& entry) {
    const int failed = entry.downloader->CurrentIndex();
    const std::vector<DownloadItem>& items = entry.downloader->Items();
    if (failed < 0 || static_cast<std::size_t>(failed) >= items.size()) {
        return std::nullopt;
    }
    // The list's items up to the failed one, by destination (the first that has it).
    std::map<std::string, std::size_t> itemOf;
    for (std::size_t i = 0; i <= static_cast<std::size_t>(failed); ++i) {
        itemOf.emplace(items[i].destination, i);
    }
    std::optional<std::string> failedFile;
    for (auto& [file, route] : entry.component_routes) {
        const RouteStep& step = route.steps[route.step];
        const auto item = itemOf.find(step.kind == RouteKind::Whole ? file : FetchedFilePath(file, step).string());
        if (item == itemOf.end() || route.made || route.fetched) {
            continue;
        }
        if (item->second == static_cast<std::size_t>(failed)) {
            if (step.kind != RouteKind::Whole) {
                failedFile = file;
            }
        } else if (step.kind == RouteKind::Whole) {
            route.made = true;
            const std::vector<std::string>& checksums = entry.downloader->Checksums();
            route.md5 = item->second < checksums.size() ? checksums[item->second] : "";
        } else {
            route.fetched = true;
        }
    }
    return failedFile;
}

// What one fetched patch or compressed file (`fetched`, with `base` for a patch) makes:
// `file`, of `size` bytes with SHA-256 `sha256`.
struct DecodeJob {
    RouteStep step;
    fs::path fetched;
    InstallerBase base;
    fs::path file;
    std::uint64_t size;
    std::string sha256;
};

// Makes the jobs' files one after the other on a task of their own.
std::shared_ptr<RouteDecoding> StartDecoding(std::vector<DecodeJob> jobs) {
    auto decoding = std::make_shared<RouteDecoding>();
    for (const DecodeJob& job : jobs) {
        decoding->files.push_back(job.file.string());
    }
    // The task ends before the object does: its destructor waits for it.
    decoding->result = std::async(std::launch::async, [stop = &decoding->stop, jobs = std::move(jobs)] {
        std::vector<DecodedInstaller> made;
        for (const DecodeJob& job : jobs) {
            made.push_back(DecodeInstaller(job.step, job.fetched, job.base, job.file, job.size, job.sha256, *stop));
        }
        return made;
    });
    return decoding;
}

// What a decoding made: each job's file (as a path text) and its result, in the jobs'
// order.
struct Decoded {
    std::vector<std::string> files;
    std::vector<DecodedInstaller> made;
};

// What the entry's decoding made, once its task has ended; the decoding goes then.
// Nothing while the task runs.
std::optional<Decoded> TakeDecoded(ProductEntry& entry) {
    if (entry.decoding->result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return std::nullopt;
    }
    Decoded decoded{std::move(entry.decoding->files), entry.decoding->result.get()};
    entry.decoding.reset();
    return decoded;
}

// Keeps each component that `report` says was installed, as verified, as the base of
// its kind's later patches.
void KeepComponentBases(const std::string& stateFolder, const ProductKey& key, const ProductDescription& description,
                        const Installer& finished, const InstallReport& report) {
    // The two lists run in parallel. A report shorter than the component list leaves the
    // components beyond it alone.
    for (std::size_t i = 0; i < finished.components.size() && i < report.components.size(); ++i) {
        const InstallerComponent& component = finished.components[i];
        // The kind comes from the current description, matched by URL. A component whose URL is no
        // longer in it is not kept, as its kind is unknown.
        const ResourceComponent* resource = description.ComponentAt(component.url);
        if (report.components[i] != InstallOutcome::Succeeded || resource == nullptr) {
            continue;
        }
        const std::string sha256 = Sha256Of(component.digests);
        KeepAsBase(ComponentBaseOf(stateFolder, key, resource->kind), component.file,
                   sha256.empty() ? FileSha256(component.file) : sha256);
    }
}

}  // namespace

// Finished refreshes are applied first, so that the pass over the products works with the newest
// descriptions. A product just refreshed is therefore handled on its own first and then once more
// with the others.
void UpdateManager::Update() {
    resources.ApplyFinished(products, [this](const ProductKey& key) {
        const auto found = products.find(key);
        if (found != products.end()) {
            // The range holds just this one product.
            UpdateEntries(found, std::next(found));
        }
    });
    for (auto& [key, entry] : products) {
        UpdateProduct(key, entry);
    }
}

// Takes one product one step further. The switch goes by the status at entry, so a status reached
// during this call is acted on by a later call at the earliest.
void UpdateManager::UpdateProduct(const ProductKey& key, ProductEntry& entry) {
    Installer& installer = entry.installer;
    const ProductDescription& description = entry.description;
    // The entry's command must stay as it is until then: ProcessCompletedInstalls overwrites it
    // with the thread's copy, and a change made meanwhile would be lost.
    if (installs.Holds(key)) {
        return;  // the install thread is running it; its result comes back through the queue
    }
    ProductUpdate update(installer);
    const ProductStatus start = update.Status();
    entry.description.CheckUninstaller();
    switch (start) {
    case ProductStatus::DownloadInProgress:
        if (!FollowDownload(key, entry, update)) {
            return;
        }
        break;
    case ProductStatus::DownloadPaused:
    case ProductStatus::DownloadInterrupted:
    case ProductStatus::InstallerAvailable:
        // Judged again on each pass, because a refresh may have changed either version since the
        // last one.
        update.Judge(description.ComparedVersion(), description.latest_version);
        break;
    case ProductStatus::InstallerStart:
        // Comes before Push so that the copy given to the install thread, which later replaces
        // this command, already carries the change. If Push refuses, QueueRefused settles the
        // status instead.
        update.Queued();
        if (!installs.Push(installer)) {
            update.QueueRefused(description.ComparedVersion(), description.latest_version);
        }
        break;
    case ProductStatus::InstallComplete:
    case ProductStatus::UninstallComplete:
        // Raised whenever a pass finds one of these two statuses, unlike the event at the end,
        // which needs a change of status.
        EventSource<ProductChangedEvent>::Raise(ProductChangedEvent{key});
        RefreshProductInBackground(key);
        break;
    case ProductStatus::UninstallerStart:
        update.Queued();
        installs.Push(installer);  // a refusal leaves the uninstall to be asked for again
        break;
    // Nothing is advanced for these, but the check for a changed status below still runs, which
    // the default case skips.
    case ProductStatus::Unknown:
    case ProductStatus::UpToDate:
    case ProductStatus::UpdateNeeded:
    case ProductStatus::DownloadError:
    case ProductStatus::Error:
    case ProductStatus::InstallInProgress:
    case ProductStatus::UninstallInProgress:
        break;
    default:  // waiting for other downloads, unsupported OS, unknown values: left alone
        return;
    }
    const ProductStatus current = update.Status();
    if (current != start) {
        Log(kChannel, LOG_INFO, "State for product ", key.sku, " (", key.type, ") switch from ", StatusName(start),
            " to ", StatusName(current));
        EventSource<ProductChangedEvent>::Raise(ProductChangedEvent{key});
    }
}

bool UpdateManager::FollowDownload(const ProductKey& key, ProductEntry& entry, ProductUpdate& update) {
    BackgroundDownloader& downloader = *entry.downloader;
    // A patch or the compressed installer is fetched in the installer's place, or
    // components' patches or compressed files in theirs.
    const bool routed = !entry.route.empty() && entry.route[entry.route_step].kind != RouteKind::Whole;
    const bool componentsRouted = !entry.component_routes.empty();
    switch (downloader.GetStatus()) {
    case DownloadStatus::Starting:
        break;
    case DownloadStatus::Downloading:
        EventSource<DownloadProgressEvent>::Raise({key, downloader.GetProgress(), false, false});
        break;
    case DownloadStatus::Interrupted:
        update.DownloadReported(DownloadStatus::Interrupted);
        EventSource<DownloadProgressEvent>::Raise({key, downloader.GetProgress(), false, true});
        break;
    case DownloadStatus::Paused:
        update.DownloadReported(DownloadStatus::Paused);
        EventSource<DownloadProgressEvent>::Raise({key, downloader.GetProgress(), false, false});
        break;
    case DownloadStatus::Complete:
        if (routed) {
            FollowDecoding(key, entry);
        } else if (componentsRouted) {
            FollowComponentDecoding(key, entry);
        } else {
            CompleteDownload(key, entry);
        }
        break;
    case DownloadStatus::Error:
        if (downloader.ServerBusyFor()) {
            // Whatever file was asked for: the server asked to be left alone.
            update.DownloadReported(DownloadStatus::Error, false, downloader.ServerBusyFor());
            break;
        }
        if (routed || componentsRouted) {
            const std::string reason = !downloader.Mismatch().empty() ? downloader.Mismatch()
                                       : downloader.FileRefused()     ? "it does not verify"
                                                                      : "its download failed";
            // Never a failure of the update: the next way to the installer is taken.
            if (routed) {
                NextRouteStep(key, entry, reason);
                break;
            }
            // The same for the component whose patch or compressed file failed.
            if (const std::optional<std::string> file = FailedComponentStep(entry)) {
                NextComponentStep(key, entry, *file, reason);
                RelaunchComponentSteps(entry);
                break;
            }
        }
        if (downloader.FileRefused() && entry.resumed && !entry.restarted) {
            // The bytes kept from an earlier transfer (another run's, say) and the rest do
            // not make the release's file: the whole file once more, from its first byte.
            Log(kChannel, LOG_WARNING, "The resumed download of ", key.type, "/", key.sku,
                " does not verify; it starts again from zero");
            entry.restarted = true;
            LaunchDownload(key, kLaunchDownloadRestart);
            break;
        }
        update.DownloadReported(DownloadStatus::Error, downloader.FileRefused());
        if (!downloader.Mismatch().empty()) {
            // A file that is not the one the signed release names.
            releases.Refuse(key, downloader.Mismatch());
            update.ReleaseRefused();
        }
        break;
    default:
        return false;
    }
    return true;
}

void UpdateManager::FollowDecoding(const ProductKey& key, ProductEntry& entry) {
    const RouteStep step = entry.route[entry.route_step];
    const fs::path fetched = FetchedFilePath(entry.installer.installer_file, step);
    if (!entry.decoding) {
        entry.decoding = StartDecoding({DecodeJob{step, fetched, BaseOf(settings.state_folder, key),
                                                  entry.installer.installer_file, entry.description.size,
                                                  entry.description.sha256}});
        return;
    }
    const std::optional<Decoded> decoded = TakeDecoded(entry);
    if (!decoded) {
        return;
    }
    const DecodedInstaller& made = decoded->made.front();
    if (!made.made) {
        NextRouteStep(key, entry, made.reason);
        return;
    }
    boost::system::error_code ignored;
    fs::remove(SystemPath(fetched), ignored);
    Log(kChannel, LOG_INFO, "The installer of ", key.type, "/", key.sku, " was made from its ",
        RouteKindName(step.kind), " (", step.size, " bytes fetched for ", entry.description.size, ")");
    entry.route.clear();
    CompleteDownload(key, entry, made.md5);
}

void UpdateManager::FollowComponentDecoding(const ProductKey& key, ProductEntry& entry) {
    if (!entry.decoding) {
        // What each fetched patch or compressed file makes.
        std::vector<DecodeJob> jobs;
        for (const InstallerComponent& component : entry.installer.components) {
            const auto route = entry.component_routes.find(component.file.string());
            const ResourceComponent* resource = entry.description.ComponentAt(component.url);
            if (route == entry.component_routes.end() || route->second.made || resource == nullptr) {
                continue;
            }
            const RouteStep& step = route->second.steps[route->second.step];
            if (step.kind != RouteKind::Whole) {
                jobs.push_back({step, FetchedFilePath(component.file, step),
                                ComponentBaseOf(settings.state_folder, key, resource->kind), component.file,
                                resource->size, resource->sha256});
            }
        }
        if (jobs.empty()) {
            CompleteDownload(key, entry);
        } else {
            entry.decoding = StartDecoding(std::move(jobs));
        }
        return;
    }
    const std::optional<Decoded> decoded = TakeDecoded(entry);
    if (!decoded) {
        return;
    }
    bool failed = false;
    for (std::size_t i = 0; i < decoded->made.size(); ++i) {
        const std::string& file = decoded->files[i];
        const DecodedInstaller& made = decoded->made[i];
        ComponentRouteState& route = entry.component_routes.at(file);
        const RouteStep& step = route.steps[route.step];
        route.fetched = false;
        if (!made.made) {
            NextComponentStep(key, entry, file, made.reason);
            failed = true;
            continue;
        }
        boost::system::error_code ignored;
        fs::remove(SystemPath(FetchedFilePath(file, step)), ignored);
        Log(kChannel, LOG_INFO, "The file ", QuotedPath(fs::path(file).filename().string()), " of ", key.type, "/",
            key.sku, " was made from its ", RouteKindName(step.kind, true), " (", step.size, " bytes fetched for ",
            route.steps.back().size, ")");
        route.made = true;
        route.md5 = made.md5;
    }
    if (failed) {
        RelaunchComponentSteps(entry);
        return;
    }
    CompleteDownload(key, entry);
}

// The last stage of the plain, routed and component downloads: a confirm file is written for each
// fetched file, then the outcome is reported. `checksum` is given for an installer made by
// decoding; when it is empty the downloader's own is used. A single confirm file that cannot be
// written makes the whole download count as not recorded, and no completion event follows.
void UpdateManager::CompleteDownload(const ProductKey& key, ProductEntry& entry, const std::string& checksum) {
    Installer& installer = entry.installer;
    const BackgroundDownloader& downloader = *entry.downloader;
    ProductUpdate update(installer);
    bool recorded = true;
    if (installer.UseComponents()) {
        // Each downloaded component is paired with the list item that fetched it.
        const std::vector<DownloadItem>& items = downloader.Items();
        for (InstallerComponent& component : installer.components) {
            // A component in another state was not part of this download and has no say in
            // `recorded`.
            if (component.state != ProductStatus::UpdateNeeded) {
                continue;
            }
            // A file made from a patch or compressed file was hashed as it was made.
            const auto route = entry.component_routes.find(component.file.string());
            std::string checksum = route != entry.component_routes.end() && route->second.made ? route->second.md5 : "";
            // Skipped when decoding already gave a checksum. A matching item ends the search even
            // if it has no checksum; WriteConfirmFile then gets an empty one, and its result
            // decides.
            for (std::size_t i = 0; checksum.empty() && i < items.size(); ++i) {
                if (items[i].destination == component.file.string()) {
                    checksum = i < downloader.Checksums().size() ? downloader.Checksums()[i] : "";
                    break;
                }
            }
            if (WriteConfirmFile(checksum, PermalinkExtension(component.url), component.file.string(),
                                 Sha256Of(component.digests))) {
                ProductUpdate::ComponentDownloaded(component);
            } else {
                // The loop goes on, so the remaining components still get their confirm files and
                // are marked downloaded.
                recorded = false;
            }
        }
    } else {
        recorded = WriteConfirmFile(checksum.empty() ? downloader.Checksum() : checksum,
                                    PermalinkExtension(installer.download_url),
                                    installer.installer_file.string(), Sha256Of(installer.digests));
    }
    // Called for both outcomes, as `recorded` is part of the report; the return below only skips
    // the event and the refresh.
    update.DownloadCompleted(recorded, entry.description.ComparedVersion(), entry.description.latest_version);
    if (!recorded) {
        return;
    }
    EventSource<DownloadProgressEvent>::Raise({key, 100.0, true, false});
    // The description names another address than the one fetched, as it can after a refresh during
    // the download, so the server is asked about the product again.
    if (entry.description.permalink != installer.download_url) {
        RefreshProductInBackground(key);
    }
}

// Takes finished runs from the install queue one by one and puts each result back into its
// product. `final` is read before listeners and the refresh get their turn, because both can
// change the entry. Bases for later patches are kept before the first event, and the finished
// event comes after the installed version is recorded.
void UpdateManager::ProcessCompletedInstalls() {
    while (std::optional<CompletedInstall> completed = installs.PopCompleted()) {
        const std::unique_ptr<Installer>& finished = completed->command;
        const ProductKey key = finished->key;
        const auto found = products.find(key);
        if (found == products.end()) {
            Log(kChannel, LOG_ERROR, " Could not find product information for ", key.sku,
                " to process completed installer");
            return;
        }
        // Nothing touched the product's command while the thread ran its copy.
        found->second.installer = *finished;
        ProductUpdate update(found->second.installer);
        update.InstallFinished(completed->report);
        const ProductStatus final = update.Status();
        const bool uninstall = final == ProductStatus::UninstallComplete;
        if (final == ProductStatus::InstallComplete && !finished->UseComponents()) {
            // What later releases' patches apply to: the installer that ran, as verified.
            // Kept before anyone hears of the install, which may remove the download.
            const std::string sha256 = Sha256Of(finished->digests);
            KeepAsBase(BaseOf(settings.state_folder, key), finished->installer_file,
                       sha256.empty() ? FileSha256(finished->installer_file) : sha256);
        }
        // Called whatever the final status is: a component that succeeded is kept as a base even
        // when another one in the same run failed.
        KeepComponentBases(settings.state_folder, key, found->second.description, *finished, completed->report);
        Log(kChannel, LOG_INFO, uninstall ? "Uninstallation of" : "Installation of ",
            LogText(found->second.description.name),
            (uninstall ? finished->uninstaller_file : finished->installer_file).string(), " complete with status ",
            StatusName(final));
        EventSource<ProductChangedEvent>::Raise(ProductChangedEvent{key});
        RefreshProductInBackground(key);
        // Looked up again because the event and the refresh above may have removed the product,
        // which would leave `found` invalid.
        const auto after = products.find(key);
        if (after == products.end()) {
            Log(kChannel, LOG_ERROR, "Product '", key.sku, "' disapeared after install.");
            // Still raised, as a failure, so that listeners waiting for this run hear that it
            // ended.
            EventSource<InstallFinishedEvent>::Raise({key, false, uninstall});
            continue;
        }
        // An install succeeded when the installer did: the installed version is not
        // always known (the updater registers "0.0").
        const bool upToDate = after->second.installer.status == ProductStatus::UpToDate;
        // An install is judged by the status its run ended with, an uninstall by the entry as it
        // stands now: if that is UpToDate, the uninstall did not succeed.
        const bool succeeded = uninstall ? !upToDate : final == ProductStatus::InstallComplete;
        if (succeeded && !uninstall) {
            // The version comes from the command that ran, since the refresh may have moved the
            // entry on to a newer release.
            releases.RecordInstalled(key, finished->version);
        }
        if (!finished->install_record.empty()) {
            RemoveInstallRecord(finished->install_record);
        }
        EventSource<InstallFinishedEvent>::Raise({key, succeeded, uninstall});
        Log(kChannel, LOG_NOTICE, "Install of product '", key.type, "/", key.sku, "' ",
            succeeded ? "succeeded" : "failed or was cancelled");
    }
}

}  // namespace Korvane::UpdateManager
