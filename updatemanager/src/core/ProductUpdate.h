#pragma once

#include "download/DownloadStatus.h"
#include "install/Installer.h"
#include "model/ProductStatus.h"

#include <chrono>
#include <optional>
#include <string>

namespace Korvane::UpdateManager {

// The state machine of one product's update: the only place where a product's status
// and its installer components' states change. It works on the live state that the
// product's Installer carries (`status`, `downloaded_bytes`, the components), and is
// driven by events: what the versions and the files on disk say, what the owner asks
// for (download, stop, install), what the downloader reports and how an install run
// ended. Each event leaves the status where the update continues from; the guards say
// whether an operation may start from the current status. Owner's thread only.
class ProductUpdate {
public:
    explicit ProductUpdate(Installer& installer) : installer_(installer) {}

    ProductStatus Status() const { return installer_.status; }

    // What the versions and the files on disk say. `downloaded_bytes` becomes 0 and a
    // running download is left alone (it is judged by its downloader, never by its
    // half-written file). Otherwise: Unknown when the latest version does not pack to
    // a number, UpToDate when the installed one is not older, else DownloadFound with
    // what Installer::LookAtDownload finds.
    void Judge(const std::string& installed_version, const std::string& latest_version);
    // An update exists and `disk` is what there is of its download: InstallerAvailable
    // when verified, DownloadPaused (a DownloadInterrupted is kept) with its bytes when
    // only present, UpdateNeeded when nothing is there. In component mode each pending
    // component becomes InstallerAvailable or UpdateNeeded with the whole.
    void DownloadFound(const DownloadOnDisk& disk);

    // Whether a download or an install is under way (launched, running, paused or
    // interrupted): the product's download target and digests then stay as they are.
    bool Busy() const;
    // The product's description was (re)applied: Judge, then UnsupportedOS for an
    // update the platform cannot take, and Error when there is no download folder
    // (unless nothing is to be downloaded: NoUserFolder), when the release was refused
    // and the product was not Busy (ReleaseRefused), or when the server answered busy
    // (`server_busy`, the wait it asked for) and the product was not Busy (ServerBusy).
    void DescriptionApplied(const std::string& installed_version, const std::string& latest_version,
                            bool platform_supported, bool download_folder, bool refused,
                            std::optional<std::chrono::seconds> server_busy = std::nullopt);
    // A component just listed from the description: UpToDate when its installed hash
    // is the expected one, UpdateNeeded when it can be downloaded, Unknown otherwise.
    static void ComponentListed(InstallerComponent& component);

    // Whether a download may start from the status: UpdateNeeded,
    // WaitingForOtherDownloads, a paused, interrupted or failed download.
    bool DownloadMayStart() const;
    // The download was handed to the downloader: DownloadInProgress, no failure.
    void DownloadLaunched();
    // The owner stopped the download: an interrupted one counts as paused.
    void DownloadStopped();
    // The downloader of a download in progress reports `state`: Interrupted, Paused
    // and Error move the product to DownloadInterrupted, DownloadPaused and
    // DownloadError (VerificationFailed when the downloaded file failed its check,
    // `fileRefused`; ServerBusy when the server answered busy, `server_busy` the wait it
    // asked for; else DownloadFailed); the others change nothing (Complete: see
    // DownloadCompleted).
    void DownloadReported(DownloadStatus state, bool fileRefused = false,
                          std::optional<std::chrono::seconds> server_busy = std::nullopt);
    // The downloaded file is not the one the release names: Error, VerificationFailed.
    void ReleaseRefused();
    // A downloaded component's confirm file was written: InstallerAvailable.
    static void ComponentDownloaded(InstallerComponent& component);
    // The downloader completed: InstallerAvailable when every file was `recorded` with
    // its confirm file; otherwise the download counts as partial (DownloadPaused) and
    // is judged again from disk.
    void DownloadCompleted(bool recorded, const std::string& installed_version, const std::string& latest_version);

    // Whether an install may be launched: only with the installer available.
    bool InstallMayStart() const;
    // The owner launched the install: InstallerStart, queued at the next step; no
    // failure.
    void InstallLaunched();
    // The command is being handed to the install thread: InstallerStart becomes
    // InstallInProgress, UninstallerStart UninstallInProgress. Called before the copy
    // for the thread is made, whose status tells the thread what to run.
    void Queued();
    // The install queue refused the command: judged again from disk.
    void QueueRefused(const std::string& installed_version, const std::string& latest_version);
    // The install thread ran the command: an install that succeeded is InstallComplete,
    // one that failed Error (InstallFailed), one whose file was missing UpdateNeeded; an
    // uninstall that succeeded UninstallComplete, one that failed stays in progress; a
    // command not run changes nothing. Each component run becomes InstallComplete or
    // Error.
    void InstallFinished(const InstallReport& report);

private:
    Installer& installer_;
};

}  // namespace Korvane::UpdateManager
