/*
 * Moves one product through its update as a small state machine on top of the engine. Start adds
 * the product and picks the first move: nothing to do, a silent install, or a download. After
 * that, Tick drives the engine and ProductChanged reacts to the status it announces, both writing
 * into one snapshot and one outcome. ProductChanged sets the due time of a resume and Tick carries
 * it out. Engine calls may announce changes before they return, so flags are often set before a
 * call and messages after it.
 */
#include "UpdateDriver.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <utility>

namespace Korvane::Updater {

namespace {

using UpdateManager::ProductStatus;

// Five breaks in a row are each followed by a resume; the sixth fails the update.
constexpr int kResumeLimit = 5;
// The wait before the first resume; each later one doubles it.
constexpr std::chrono::milliseconds kFirstResumeWait{200};

constexpr const char* kDownloading = "Downloading latest version...";
constexpr const char* kInstalling = "Install in progress...";
constexpr const char* kUpToDate = "Up to date.";

}  // namespace

// The engine and the stream are held by reference and must outlive the driver; the key is copied.
UpdateDriver::UpdateDriver(UpdateEngine& engine, const UpdateManager::ProductKey& key, std::ostream& out, Clock clock,
                           Jitter jitter)
    : engine_(engine), key_(key), out_(out), clock_(std::move(clock)), jitter_(std::move(jitter)) {}

// All callers share one generator, so the lock keeps concurrent draws from corrupting its state.
double UpdateDriver::RandomJitter() {
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    const std::lock_guard<std::mutex> lock(mutex);
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

bool UpdateDriver::Start(const std::string& installedVersion) {
    resumes_ = 0;
    resumeDue_.reset();
    engine_.AddProduct(UpdateManager::ProductInfo(key_, key_.sku, installedVersion, ""));
    // Set only after AddProduct, whose announcements ProductChanged therefore ignores. Otherwise
    // an InstallerAvailable announced there would start the install before the release was
    // compared with the installed version.
    listening_ = true;
    const std::optional<UpdateManager::ProductProgress> progress = engine_.Progress(key_);
    if (progress) {
        snapshot_.status = progress->status;
        selected_ = progress->version;
    }
    // The status is read further down without another check, which relies on UpdateAvailable being
    // answered only for a product that is present.
    const Outcome found = CheckOutcome(progress);
    if (found == Outcome::UpToDate) {
        // What an earlier run left of this release's download is of no more use.
        engine_.CancelDownload(key_);
        // Written after the cancel, because a change announced by the cancel can make
        // ProductChanged put its own message here.
        snapshot_.message = kUpToDate;
        End(Outcome::UpToDate);
        return true;
    }
    if (found != Outcome::UpdateAvailable) {
        // Set without End, so the snapshot is not marked finished: the caller learns of it from
        // the false result.
        outcome_ = found;
        return false;
    }
    if (progress->status == ProductStatus::InstallerAvailable) {
        // An earlier run verified this release's installer and ended before it ran it.
        LaunchSilentInstall();
        return true;
    }
    // What an earlier run left of the download is resumed; the file's digests decide.
    if (!engine_.LaunchDownload(key_, false)) {
        outcome_ = Outcome::DownloadFailed;
        return false;
    }
    step_ = RunStep::Download;
    snapshot_.message = kDownloading;
    return true;
}

void UpdateDriver::LaunchSilentInstall() {
    // Set before the launch, which may announce changes at once: an error is then treated as a
    // failed install, and another InstallerAvailable does not launch a second time.
    installLaunched_ = true;
    step_ = RunStep::Install;
    engine_.LaunchInstall(key_, true);
    snapshot_.message = kInstalling;
    // The download's last fraction would be misleading here, so the bar stays empty until the
    // install reports a fraction.
    snapshot_.progress = std::nullopt;
}

std::optional<UpdateManager::ProductProgress> UpdateDriver::Look() {
    std::optional<UpdateManager::ProductProgress> progress = engine_.Progress(key_);
    if (!progress) {
        ProductMissing();
    } else {
        snapshot_.status = progress->status;
    }
    return progress;
}

void UpdateDriver::Tick() {
    if (resumeDue_ && clock_() >= *resumeDue_) {
        // Cleared before the launch: if the download breaks off again during the call,
        // ProductChanged must find no pending wait, or it would not schedule the next resume.
        resumeDue_.reset();
        engine_.LaunchDownload(key_, false);
    }
    // These steps may announce changes and apply a refresh, so the pending launch and the status
    // are looked at only afterwards. An answer applied in this step can thus start the installer
    // in the same step.
    engine_.Update();
    engine_.ProcessCompletedInstalls();
    LaunchWhenRefreshed();
    const std::optional<UpdateManager::ProductProgress> progress = Look();
    if (!progress) {
        return;
    }
    switch (progress->status) {
    case ProductStatus::DownloadInProgress:
        // Without a fraction the bar keeps its last value instead of dropping to empty.
        if (progress->download_fraction) {
            snapshot_.progress = progress->download_fraction;
        }
        break;
    case ProductStatus::InstallInProgress:
        if (progress->install_fraction) {
            snapshot_.progress = progress->install_fraction;
        }
        break;
    case ProductStatus::DownloadError:
    case ProductStatus::Error:
        if (installLaunched_) {
            ShowInstallFailed(*progress);
        } else {
            End(FailureOutcome(*progress));
        }
        break;
    default:
        break;
    }
}

void UpdateDriver::ProductChanged() {
    if (!listening_) {
        return;
    }
    const std::optional<UpdateManager::ProductProgress> progress = Look();
    if (!progress) {
        return;
    }
    switch (progress->status) {
    case ProductStatus::UpdateNeeded:
    case ProductStatus::DownloadInProgress:
        // A download seen running again starts the count afresh: after three breaks and a
        // recovery, the next wait is drawn from 200 ms again, not from 1600 ms.
        resumes_ = 0;
        snapshot_.message = kDownloading;
        if (progress->download_fraction) {
            snapshot_.progress = progress->download_fraction;
        }
        break;
    case ProductStatus::DownloadPaused:
    case ProductStatus::DownloadInterrupted:
        if (resumeDue_) {
            break;  // the break is already being waited out
        }
        if (resumes_ < kResumeLimit) {
            // With resumes_ at 2 the full wait is 200 * 4 = 800 ms, and a share of 0.25 makes the
            // resume due in 200 ms. The clamp keeps a supplied jitter outside 0 to 1 from giving a
            // time in the past or one beyond the full wait.
            const std::chrono::duration<double, std::milli> wait = kFirstResumeWait * (1 << resumes_);
            ++resumes_;
            resumeDue_ = clock_() + std::chrono::duration_cast<std::chrono::milliseconds>(
                                        wait * std::clamp(jitter_(), 0.0, 1.0));
        } else {
            Fail(Outcome::DownloadFailed);
        }
        break;
    case ProductStatus::DownloadError:
    case ProductStatus::Error:
        snapshot_.progress = 0.0;
        if (installLaunched_) {
            ShowInstallFailed(*progress);
        } else {
            Fail(FailureOutcome(*progress));
        }
        break;
    case ProductStatus::InstallerAvailable:
        // The flag is not reset, so the silent install is launched once per driver; after a
        // failure, further launches come from LaunchInstaller.
        if (!installLaunched_) {
            LaunchSilentInstall();
        }
        break;
    case ProductStatus::InstallInProgress:
        snapshot_.message = kInstalling;
        if (progress->install_fraction) {
            snapshot_.progress = progress->install_fraction;
        }
        break;
    case ProductStatus::InstallComplete:
        // The refresh that follows an install must not hold up the relaunch.
        engine_.SetFinishing();
        engine_.CancelDownload(key_);
        // The exit code and the restart flag come from the copy taken before the cancel, so
        // changes the cancel makes to the product do not affect them.
        installerExitCode_ = progress->installer_exit_code;
        if (progress->restart_needed) {
            snapshot_.message = "Restart required.";
            End(Outcome::InstalledRestartNeeded);
        } else {
            End(Outcome::Installed);
        }
        break;
    default:
        out_ << "Update status not handled: " << static_cast<int>(progress->status) << std::flush;
        break;
    }
}

void UpdateDriver::LaunchInstaller() {
    if (launchPending_) {
        return;
    }
    const std::optional<UpdateManager::ProductProgress> progress = engine_.Progress(key_);
    if (!progress) {
        ProductMissing();
        return;
    }
    // While the installer runs a launch is refused whatever the server says: the press
    // is answered at once, not once the install has ended.
    if (progress->status == ProductStatus::InstallInProgress) {
        engine_.LaunchInstall(key_, false);
        return;
    }
    engine_.RefreshProductInBackground(key_);
    // The call below launches within this press if no refresh is outstanding; otherwise Tick tries
    // again at each step.
    launchPending_ = true;
    LaunchWhenRefreshed();
}

std::optional<std::string> UpdateDriver::RunningInstaller() const {
    const std::optional<UpdateManager::ProductProgress> progress = engine_.Progress(key_);
    if (progress && progress->status == ProductStatus::InstallInProgress) {
        return progress->installer_file;
    }
    return std::nullopt;
}

// Asks the engine anew at each call. For a missing product the server's wait and the report facts
// keep their defaults.
RunRecord UpdateDriver::Record() const {
    RunRecord record;
    record.outcome = outcome_.value_or(Outcome::Cancelled);
    record.step = step_;
    record.selected = selected_;
    record.installerExitCode = installerExitCode_;
    // What the engine shows of the product at the end: the wait a busy server asked
    // for, and what the run's outcome report tells.
    if (const std::optional<UpdateManager::ProductProgress> progress = engine_.Progress(key_)) {
        if (record.outcome == Outcome::ServerBusy) {
            record.serverBusyFor = progress->server_busy_for;
        }
        record.reportFacts = ReportFactsOf(*progress);
    }
    return record;
}

// The outcome is provisional: if an installer launched by the button completes, End replaces it.
void UpdateDriver::ShowInstallFailed(const UpdateManager::ProductProgress& progress) {
    snapshot_.message = "Install failed.";
    snapshot_.barVisible = false;
    snapshot_.buttonsVisible = true;
    // Not finished: the window waits for "Launch Installer" or "Quit".
    outcome_ = Outcome::InstallFailed;
    installerExitCode_ = progress.installer_exit_code;
}

void UpdateDriver::Fail(Outcome outcome) {
    snapshot_.progress = 0.0;
    snapshot_.message = "Update failed.";
    End(outcome);
}

void UpdateDriver::End(Outcome outcome) {
    outcome_ = outcome;
    snapshot_.finished = true;
}

void UpdateDriver::ProductMissing() {
    out_ << "Error: Product " << key_.sku << " not found" << std::flush;
    snapshot_.status = ProductStatus::Unknown;
    snapshot_.message = "Update failed.";
    End(Outcome::NoAnswer);
}

void UpdateDriver::LaunchWhenRefreshed() {
    if (!launchPending_ || engine_.Refreshing(key_)) {
        return;
    }
    // Cleared whatever the launch answers, so one press makes one attempt. Only an accepted launch
    // lets the window drop behind the installer's interface.
    launchPending_ = false;
    if (engine_.LaunchInstall(key_, false)) {
        snapshot_.alwaysOnTop = false;
    }
}

}  // namespace Korvane::Updater
