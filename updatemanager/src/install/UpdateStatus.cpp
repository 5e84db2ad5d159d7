#include "install/Installer.h"

#include "Log.h"
#include "download/FileChecks.h"
#include "install/ConfirmFile.h"
#include "scanner/Version.h"

#include <boost/filesystem/operations.hpp>

namespace Korvane::UpdateManager {

namespace {

const char* const kChannel = "update_manager";

bool IsPending(const InstallerComponent& component) {
    return component.state == ProductStatus::UpdateNeeded || component.state == ProductStatus::InstallerAvailable;
}

// What is on disk for the download: whether any of it exists, how many bytes, and
// whether it passed the confirm-file check.
struct DownloadOnDisk {
    bool present = false;
    bool verified = false;
    std::uint64_t bytes = 0;
};

void LogFailedTest(const boost::filesystem::filesystem_error& error) {
    Log(kChannel, LOG_WARNING, "Failed to check file existence. (", error.what(), ")");
}

DownloadOnDisk LookAtInstaller(const boost::filesystem::path& file, const boost::filesystem::path& confirm) {
    DownloadOnDisk disk;
    bool confirmed = false;
    try {
        disk.present = boost::filesystem::exists(file);
        confirmed = boost::filesystem::exists(confirm);
    } catch (const boost::filesystem::filesystem_error& e) {
        LogFailedTest(e);
    }
    disk.verified = disk.present && confirmed && CheckConfirmFile(file.string(), confirm.string());
    if (disk.present) {
        disk.bytes = FileSize(file);
    }
    return disk;
}

// Components already confirmed are looked at again together with those still to fetch,
// so that a confirmed download stays available and a lost one is fetched anew. Unless
// all are verified, every one of them is to be fetched (again): the downloader's
// results are later matched to the components in that state.
DownloadOnDisk LookAtComponents(std::vector<InstallerComponent>& components) {
    DownloadOnDisk disk;
    bool confirmed = true;
    for (const InstallerComponent& component : components) {
        if (!IsPending(component)) {
            continue;
        }
        try {
            if (boost::filesystem::exists(component.file)) {
                disk.present = true;
                confirmed = confirmed && boost::filesystem::exists(ConfirmPathOf(component.file));
                disk.bytes += FileSize(component.file);
            }
        } catch (const boost::filesystem::filesystem_error& e) {
            LogFailedTest(e);
        }
    }
    if (disk.present && confirmed) {
        disk.verified = true;
        for (InstallerComponent& component : components) {
            if (IsPending(component)) {
                const bool complete = CheckConfirmFile(component.file.string(), ConfirmPathOf(component.file).string());
                disk.verified = disk.verified && complete;
            }
        }
    }
    for (InstallerComponent& component : components) {
        if (IsPending(component)) {
            component.state = disk.verified ? ProductStatus::InstallerAvailable : ProductStatus::UpdateNeeded;
        }
    }
    return disk;
}

}  // namespace

void Installer::UpdateStatus(const std::string& installed_version, const std::string& latest_version) {
    downloaded_bytes = 0;
    // A running download is judged by the downloader, never by its half-written file.
    if (status == ProductStatus::DownloadInProgress) {
        return;
    }
    const std::uint64_t latest = PackVersion(latest_version);
    if (latest == 0) {
        status = ProductStatus::Unknown;
        return;
    }
    if (PackVersion(installed_version) >= latest) {
        status = ProductStatus::UpToDate;
        return;
    }
    const DownloadOnDisk disk =
        UseComponents() ? LookAtComponents(components) : LookAtInstaller(installer_file, ConfirmPath());
    if (disk.verified) {
        status = ProductStatus::InstallerAvailable;
    } else if (disk.present) {
        downloaded_bytes = disk.bytes;
        if (status != ProductStatus::DownloadInterrupted) {
            status = ProductStatus::DownloadPaused;
        }
    } else {
        status = ProductStatus::UpdateNeeded;
    }
}

}  // namespace Korvane::UpdateManager
