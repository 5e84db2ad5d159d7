/*
 * Moves a product's update from status to status as descriptions, downloads and installs are
 * reported. Judge is the common base: it compares versions and, when an update exists, lets
 * DownloadFound derive the status from the files on disk; a new description, an unconfirmed
 * download and a refused queueing all go through it. The usual path runs from UpdateNeeded through
 * DownloadInProgress, InstallerAvailable, InstallerStart and InstallInProgress to InstallComplete.
 * The events do not check the guards themselves, so callers ask DownloadMayStart or
 * InstallMayStart before they launch.
 */
#include "core/ProductUpdate.h"

#include "Version.h"

namespace Korvane::UpdateManager {

namespace {

// Components in other states, such as UpToDate, Unknown or InstallComplete, are not part of the
// download, and DownloadFound leaves them as they are.
bool IsPending(const InstallerComponent& component) {
    return component.state == ProductStatus::UpdateNeeded || component.state == ProductStatus::InstallerAvailable;
}

}  // namespace

void ProductUpdate::Judge(const std::string& installed_version, const std::string& latest_version) {
    // Reset before the early returns, so a byte count from an earlier look does not survive;
    // DownloadFound sets it again for a partial file.
    installer_.downloaded_bytes = 0;
    if (installer_.status == ProductStatus::DownloadInProgress) {
        return;
    }
    const std::uint64_t latest = PackVersion(latest_version);
    // Without this check an unusable latest version, packed to 0, would make any installed version
    // count as up to date.
    if (latest == 0) {
        installer_.status = ProductStatus::Unknown;
        return;
    }
    // Equal versions are up to date. An installed version that packs to 0 is below any usable
    // latest one, so the product goes on to the look at its download.
    if (PackVersion(installed_version) >= latest) {
        installer_.status = ProductStatus::UpToDate;
        return;
    }
    DownloadFound(installer_.LookAtDownload());
}

void ProductUpdate::DownloadFound(const DownloadOnDisk& disk) {
    if (disk.components) {
        // Unless all are verified, every one of them is to be fetched (again): the
        // downloader's results are later matched to the components in that state.
        for (InstallerComponent& component : installer_.components) {
            if (IsPending(component)) {
                component.state = disk.verified ? ProductStatus::InstallerAvailable : ProductStatus::UpdateNeeded;
            }
        }
    }
    if (disk.verified) {
        installer_.status = ProductStatus::InstallerAvailable;
    } else if (disk.present) {
        installer_.downloaded_bytes = disk.bytes;
        // Any status but DownloadInterrupted becomes DownloadPaused here, an earlier Error
        // included, so a partial file found on disk can be resumed.
        if (installer_.status != ProductStatus::DownloadInterrupted) {
            installer_.status = ProductStatus::DownloadPaused;
        }
    } else {
        installer_.status = ProductStatus::UpdateNeeded;
    }
}

// Uninstalls, waiting downloads and a finished download not yet installed do not count as busy, so
// a new description may still replace their target.
bool ProductUpdate::Busy() const {
    const ProductStatus status = installer_.status;
    return status == ProductStatus::DownloadInProgress || status == ProductStatus::DownloadPaused ||
           status == ProductStatus::DownloadInterrupted || status == ProductStatus::InstallerStart ||
           status == ProductStatus::InstallInProgress;
}

void ProductUpdate::DescriptionApplied(const std::string& installed_version, const std::string& latest_version,
                                       bool platform_supported, bool download_folder, bool refused,
                                       std::optional<std::chrono::seconds> server_busy) {
    // Taken before Judge, which can move a paused download without a file to UpdateNeeded. Such a
    // product still counts as busy for the two checks at the end.
    const bool busy = Busy();
    Judge(installed_version, latest_version);
    // Only a download not yet begun is turned away; a verified installer or a partial file keeps
    // the status that Judge gave it.
    if (installer_.status == ProductStatus::UpdateNeeded && !platform_supported) {
        installer_.status = ProductStatus::UnsupportedOS;
    }
    // Without a download folder nothing can be downloaded, so no update may start.
    const ProductStatus status = installer_.status;
    // Read after the platform check, so UnsupportedOS is replaced by this Error too. Unlike the
    // checks below, it also applies to a busy product.
    if (!download_folder && status != ProductStatus::Unknown && status != ProductStatus::UpToDate) {
        installer_.status = ProductStatus::Error;
        installer_.failure = UpdateFailure::NoUserFolder;
    }
    if (refused && !busy) {
        installer_.status = ProductStatus::Error;
        installer_.failure = UpdateFailure::ReleaseRefused;
    }
    // Comes last and so wins over a refusal: with both present, the failure shown is ServerBusy
    // with its wait.
    if (server_busy && !busy) {
        installer_.status = ProductStatus::Error;
        installer_.failure = UpdateFailure::ServerBusy;
        installer_.server_busy_for = *server_busy;
    }
}

void ProductUpdate::ComponentListed(InstallerComponent& component) {
    // The hashes are compared first, so a component that is already installed needs neither an
    // address nor a file.
    if (component.installed_hash == component.expected_hash) {
        component.state = ProductStatus::UpToDate;
    } else if (!component.url.empty() && !component.file.empty()) {
        component.state = ProductStatus::UpdateNeeded;
    } else {
        component.state = ProductStatus::Unknown;
    }
}

// DownloadError is in the list so that a failed download can be tried again. Error is not: such a
// product has to be judged again first.
bool ProductUpdate::DownloadMayStart() const {
    const ProductStatus status = installer_.status;
    return status == ProductStatus::UpdateNeeded || status == ProductStatus::WaitingForOtherDownloads ||
           status == ProductStatus::DownloadPaused || status == ProductStatus::DownloadInterrupted ||
           status == ProductStatus::DownloadError;
}

void ProductUpdate::DownloadLaunched() {
    installer_.status = ProductStatus::DownloadInProgress;
    installer_.failure = UpdateFailure::None;
}

void ProductUpdate::DownloadStopped() {
    // A download in progress is not touched here; it becomes paused when the downloader reports
    // Paused.
    if (installer_.status == ProductStatus::DownloadInterrupted) {
        installer_.status = ProductStatus::DownloadPaused;
    }
}

void ProductUpdate::DownloadReported(DownloadStatus state, bool fileRefused,
                                     std::optional<std::chrono::seconds> server_busy) {
    switch (state) {
    case DownloadStatus::Interrupted:
        installer_.status = ProductStatus::DownloadInterrupted;
        break;
    case DownloadStatus::Paused:
        installer_.status = ProductStatus::DownloadPaused;
        break;
    case DownloadStatus::Error:
        installer_.status = ProductStatus::DownloadError;
        // A file that failed its check outranks a busy server, and DownloadFailed is what remains
        // when neither is given.
        installer_.failure = fileRefused   ? UpdateFailure::VerificationFailed
                             : server_busy ? UpdateFailure::ServerBusy
                                           : UpdateFailure::DownloadFailed;
        // Written for each error, so the wait of an earlier busy answer does not linger after a
        // different failure.
        installer_.server_busy_for = server_busy.value_or(std::chrono::seconds(0));
        break;
    case DownloadStatus::Starting:
    case DownloadStatus::Downloading:
    case DownloadStatus::Complete:
        break;
    }
}

void ProductUpdate::ReleaseRefused() {
    installer_.status = ProductStatus::Error;
    installer_.failure = UpdateFailure::VerificationFailed;
}

void ProductUpdate::ComponentDownloaded(InstallerComponent& component) {
    component.state = ProductStatus::InstallerAvailable;
}

void ProductUpdate::DownloadCompleted(bool recorded, const std::string& installed_version,
                                      const std::string& latest_version) {
    if (recorded) {
        installer_.status = ProductStatus::InstallerAvailable;
        return;
    }
    // An unconfirmed download counts as partial: it is resumed or fetched again.
    installer_.status = ProductStatus::DownloadPaused;
    // The status had to leave DownloadInProgress first, or Judge would return early and the
    // product would stay in progress with no download running.
    Judge(installed_version, latest_version);
}

bool ProductUpdate::InstallMayStart() const { return installer_.status == ProductStatus::InstallerAvailable; }

void ProductUpdate::InstallLaunched() {
    installer_.status = ProductStatus::InstallerStart;
    installer_.failure = UpdateFailure::None;
}

// A status other than the two start statuses is left unchanged.
void ProductUpdate::Queued() {
    if (installer_.status == ProductStatus::InstallerStart) {
        installer_.status = ProductStatus::InstallInProgress;
    } else if (installer_.status == ProductStatus::UninstallerStart) {
        installer_.status = ProductStatus::UninstallInProgress;
    }
}

void ProductUpdate::QueueRefused(const std::string& installed_version, const std::string& latest_version) {
    // The status is InstallerStart or later by now, so Judge runs in full; a file that is still
    // verified makes the product InstallerAvailable, ready to be launched again.
    Judge(installed_version, latest_version);
}

void ProductUpdate::InstallFinished(const InstallReport& report) {
    // Results and components are paired by position, and the loop stops at the shorter list. A
    // component reported as NotRun or FileMissing keeps its state.
    for (std::size_t i = 0; i < report.components.size() && i < installer_.components.size(); ++i) {
        if (report.components[i] == InstallOutcome::Succeeded) {
            installer_.components[i].state = ProductStatus::InstallComplete;
        } else if (report.components[i] == InstallOutcome::Failed) {
            installer_.components[i].state = ProductStatus::Error;
        }
    }
    switch (report.outcome) {
    case InstallOutcome::NotRun:
        break;
    case InstallOutcome::Succeeded:
        installer_.status = report.uninstall ? ProductStatus::UninstallComplete : ProductStatus::InstallComplete;
        break;
    case InstallOutcome::Failed:
        if (!report.uninstall) {
            installer_.status = ProductStatus::Error;
            installer_.failure = UpdateFailure::InstallFailed;
        }
        break;
    case InstallOutcome::FileMissing:
        // UpdateNeeded lets DownloadMayStart allow the missing file to be fetched again.
        installer_.status = ProductStatus::UpdateNeeded;
        break;
    }
}

}  // namespace Korvane::UpdateManager
