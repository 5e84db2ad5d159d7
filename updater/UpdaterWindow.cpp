#include "UpdaterWindow.h"

#include "DeploymentSettings.h"
#include "Resources.h"
#include "ServerAddress.h"
#include "platform/PathSeparator.h"

#include <iostream>
#include <stdexcept>

namespace Korvane::Updater {

namespace {

using UpdateManager::ProductStatus;

constexpr int kWidth = 500;
constexpr int kHeight = 120;
constexpr int kTitleBarHeight = 46;
constexpr int kResumeLimit = 5;
constexpr int kResumeWaitMs = 200;
constexpr int kTimerMs = 50;

}  // namespace

UpdaterWindow::SecondaryWindow::SecondaryWindow()
    : DocumentWindow("Log window", juce::Colour(0xffffffff), DocumentWindow::allButtons, true) {}

void UpdaterWindow::SecondaryWindow::closeButtonPressed() { setVisible(false); }

UpdaterWindow::UpdaterWindow(const std::string& sku, const std::string& server, const std::string& affinity)
    : DocumentWindow("Auto Update", juce::Colour(0xffd3d3d3), DocumentWindow::closeButton, true),
      panel("main", [this] { LaunchInstaller(); }, [this] { closeButtonPressed(); }),
      // One spelling per server: "https://host/" would otherwise ask "//api/resources/..."
      // and keep a rollback state apart from "https://host".
      updateManager("", NormalisedServerAddress(server.empty() ? std::string(kDefaultResourcesServer) : server)),
      productKey{sku, "soft"} {
    UpdateManager::UpdateSettings settings = updateManager.Settings();
    settings.trusted_keys = TrustedKeys();
    if (!affinity.empty()) {
        settings.request_headers = {{kAffinityHeaderName, affinity}};
    }
    updateManager.Configure(settings);
    // Release notes go below the updater's own per-user folder, never below the
    // folder the updater was started from.
    if (!updateManager.UserFolder().empty()) {
        Resources::Instance().SetResourcesFolder(updateManager.UserFolder() + Platform::kPathSeparator);
    }
}

UpdaterWindow::~UpdaterWindow() {
    stopTimer();
    updateManager.RemoveListener(this);
    clearContentComponent();
}

bool UpdaterWindow::Start() {
    panel.setBounds(0, 0, kWidth, kHeight);
    setBackgroundColour(juce::Colour(0xfff7f7f7));
    retryCount = 0;
    updateManager.AddProduct(UpdateManager::ProductInfo(productKey, productKey.sku, "0.0", ""));
    updateManager.AddListener(this);
    try {
        const ProductStatus status = updateManager.GetProduct(productKey).installer.status;
        if (status == ProductStatus::Unknown || status == ProductStatus::UnsupportedOS ||
            status == ProductStatus::Error) {
            return false;
        }
        if (!updateManager.LaunchDownload(productKey, UpdateManager::kLaunchDownloadRestart)) {
            return false;
        }
        panel.SetMessage("Downloading latest version...");
    } catch (const std::out_of_range&) {
        return false;
    }
    setUsingNativeTitleBar(false);
    setTitleBarHeight(kTitleBarHeight);
    if (juce::Button* close = getCloseButton()) {
        close->setLookAndFeel(&juce::LookAndFeel::getDefaultLookAndFeel());
    }
    centreWithSize(kWidth, kHeight);
    setTitleBarTextCentred(true);
    setVisible(true);
    setContentNonOwned(&panel, true);
    toFront(true);
    setAlwaysOnTop(true);
    startTimer(kTimerMs);
    return true;
}

void UpdaterWindow::closeButtonPressed() { juce::JUCEApplicationBase::quit(); }

void UpdaterWindow::ShowInstallFailed() {
    panel.SetMessage("Install failed.");
    panel.Bar().setVisible(false);
    panel.LaunchInstallerButton().setVisible(true);
    panel.QuitButton().setVisible(true);
}

void UpdaterWindow::ProductMissing() {
    std::cout << "Error: Product " << productKey.sku << " not found" << std::flush;
    panel.SetMessage("Update failed.");
    finished = true;
}

void UpdaterWindow::OnEvent(const UpdateManager::ProductChangedEvent&) {
    try {
        UpdateManager::ProductEntry& entry = updateManager.GetProduct(productKey);
        const ProductStatus status = entry.installer.status;
        switch (status) {
        case ProductStatus::UpdateNeeded:
        case ProductStatus::DownloadInProgress:
            retryCount = 0;
            panel.SetMessage("Downloading latest version...");
            panel.SetProgress(entry.downloader->GetProgress());
            break;
        case ProductStatus::DownloadPaused:
        case ProductStatus::DownloadInterrupted:
            if (retryCount++ < kResumeLimit) {
                updateManager.LaunchDownload(productKey, 0);
                juce::Thread::sleep(kResumeWaitMs);
            } else {
                panel.SetProgress(0);
                panel.SetMessage("Update failed.");
                finished = true;
            }
            break;
        case ProductStatus::DownloadError:
        case ProductStatus::Error:
            panel.SetProgress(0);
            if (installLaunched) {
                ShowInstallFailed();
            } else {
                panel.SetMessage("Update failed.");
                finished = true;
            }
            break;
        case ProductStatus::InstallerAvailable:
            if (!installLaunched) {
                installLaunched = true;
                updateManager.LaunchInstall(productKey, true, "", "");
                panel.SetMessage("Install in progress...");
                panel.SetProgress(-1);
            }
            break;
        case ProductStatus::InstallInProgress:
            panel.SetMessage("Install in progress...");
            if (entry.installer.install_progress >= 0) {
                panel.SetProgress(entry.installer.install_progress);
            }
            break;
        case ProductStatus::InstallComplete:
            // The refresh that follows an install must not hold up the relaunch.
            updateManager.SetFinishing();
            updateManager.CancelDownload(productKey);
            relaunch = true;
            finished = true;
            closeButtonPressed();
            break;
        default:
            std::cout << "Update status not handled: " << static_cast<int>(status) << std::flush;
            break;
        }
    } catch (const std::out_of_range&) {
        ProductMissing();
    }
}

void UpdaterWindow::timerCallback() {
    updateManager.Update();
    updateManager.ProcessCompletedInstalls();
    LaunchWhenRefreshed();
    try {
        UpdateManager::ProductEntry& entry = updateManager.GetProduct(productKey);
        switch (entry.installer.status) {
        case ProductStatus::DownloadInProgress:
            panel.SetProgress(entry.downloader->GetProgress());
            break;
        case ProductStatus::InstallInProgress:
            if (entry.installer.install_progress >= 0) {
                panel.SetProgress(entry.installer.install_progress);
            }
            break;
        case ProductStatus::DownloadError:
        case ProductStatus::Error:
            if (installLaunched) {
                ShowInstallFailed();
            } else {
                finished = true;
            }
            break;
        default:
            break;
        }
    } catch (const std::out_of_range&) {
        ProductMissing();
    }
    if (finished) {
        closeButtonPressed();
        return;
    }
    // JUCE's Windows peers paint what changed only when the display signals its
    // vertical blank, which some displays never do (Wine's, for one): the tick paints
    // it. Its X11 peers paint from a timer of their own.
    static const bool paintsOnVerticalBlank =
        (juce::SystemStats::getOperatingSystemType() & juce::SystemStats::Windows) != 0;
    if (juce::ComponentPeer* peer = getPeer(); peer != nullptr && paintsOnVerticalBlank) {
        peer->performAnyPendingRepaintsNow();
    }
}

std::optional<std::string> UpdaterWindow::RunningInstaller() {
    try {
        const UpdateManager::Installer& installer = updateManager.GetProduct(productKey).installer;
        if (installer.status == ProductStatus::InstallInProgress) {
            return installer.installer_file.string();
        }
    } catch (const std::out_of_range&) {
    }
    return std::nullopt;
}

void UpdaterWindow::LaunchInstaller() {
    if (launchPending) {
        return;
    }
    try {
        // While the installer runs a launch is refused whatever the server says: the
        // press is answered at once, not once the install has ended.
        if (updateManager.GetProduct(productKey).installer.status == ProductStatus::InstallInProgress) {
            updateManager.LaunchInstall(productKey, false, "", "");
            return;
        }
    } catch (const std::out_of_range&) {
        ProductMissing();
        return;
    }
    updateManager.RefreshProductInBackground(productKey);
    launchPending = true;
    LaunchWhenRefreshed();
}

void UpdaterWindow::LaunchWhenRefreshed() {
    if (!launchPending || updateManager.Refreshing(productKey)) {
        return;
    }
    launchPending = false;
    if (updateManager.LaunchInstall(productKey, false, "", "")) {
        setAlwaysOnTop(false);
    }
}

}  // namespace Korvane::Updater
