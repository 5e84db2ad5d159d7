#include "UpdateDriver.h"

#include <utility>

namespace Korvane::Updater {

namespace {

using UpdateManager::ProductStatus;

constexpr int kResumeLimit = 5;
constexpr std::chrono::milliseconds kResumeWait{200};

constexpr const char* kDownloading = "Downloading latest version...";
constexpr const char* kInstalling = "Install in progress...";
constexpr const char* kUpToDate = "Up to date.";

}  // namespace

UpdateDriver::UpdateDriver(UpdateEngine& engine, const UpdateManager::ProductKey& key, std::ostream& out, Clock clock)
    : engine_(engine), key_(key), out_(out), clock_(std::move(clock)) {}

bool UpdateDriver::Start(const std::string& installedVersion) {
    resumes_ = 0;
    engine_.AddProduct(UpdateManager::ProductInfo(key_, key_.sku, installedVersion, ""));
    listening_ = true;
    const std::optional<UpdateManager::ProductProgress> progress = engine_.Progress(key_);
    if (!progress) {
        return false;
    }
    snapshot_.status = progress->status;
    if (progress->status == ProductStatus::Unknown || progress->status == ProductStatus::UnsupportedOS ||
        progress->status == ProductStatus::Error) {
        return false;
    }
    if (progress->status == ProductStatus::UpToDate) {
        snapshot_.message = kUpToDate;
        snapshot_.finished = true;
        return true;
    }
    if (!engine_.LaunchDownload(key_, true)) {
        return false;
    }
    snapshot_.message = kDownloading;
    return true;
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
    if (clock_() >= stepsDue_) {
        engine_.Update();
        engine_.ProcessCompletedInstalls();
        LaunchWhenRefreshed();
    }
    const std::optional<UpdateManager::ProductProgress> progress = Look();
    if (!progress) {
        return;
    }
    switch (progress->status) {
    case ProductStatus::DownloadInProgress:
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
            ShowInstallFailed();
        } else {
            snapshot_.finished = true;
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
        resumes_ = 0;
        snapshot_.message = kDownloading;
        if (progress->download_fraction) {
            snapshot_.progress = progress->download_fraction;
        }
        break;
    case ProductStatus::DownloadPaused:
    case ProductStatus::DownloadInterrupted:
        if (resumes_++ < kResumeLimit) {
            engine_.LaunchDownload(key_, false);
            stepsDue_ = clock_() + kResumeWait;
        } else {
            Fail();
        }
        break;
    case ProductStatus::DownloadError:
    case ProductStatus::Error:
        snapshot_.progress = 0.0;
        if (installLaunched_) {
            ShowInstallFailed();
        } else {
            Fail();
        }
        break;
    case ProductStatus::InstallerAvailable:
        if (!installLaunched_) {
            installLaunched_ = true;
            engine_.LaunchInstall(key_, true);
            snapshot_.message = kInstalling;
            snapshot_.progress = std::nullopt;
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
        relaunch_ = true;
        snapshot_.finished = true;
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

void UpdateDriver::ShowInstallFailed() {
    snapshot_.message = "Install failed.";
    snapshot_.barVisible = false;
    snapshot_.buttonsVisible = true;
}

void UpdateDriver::Fail() {
    snapshot_.progress = 0.0;
    snapshot_.message = "Update failed.";
    snapshot_.finished = true;
}

void UpdateDriver::ProductMissing() {
    out_ << "Error: Product " << key_.sku << " not found" << std::flush;
    snapshot_.status = ProductStatus::Unknown;
    snapshot_.message = "Update failed.";
    snapshot_.finished = true;
}

void UpdateDriver::LaunchWhenRefreshed() {
    if (!launchPending_ || engine_.Refreshing(key_)) {
        return;
    }
    launchPending_ = false;
    if (engine_.LaunchInstall(key_, false)) {
        snapshot_.alwaysOnTop = false;
    }
}

}  // namespace Korvane::Updater
