#include "install/Installer.h"

#include "FileChecks.h"
#include "Version.h"
#include "install/ConfirmFile.h"

namespace Korvane::UpdateManager {

namespace {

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

// What is on disk for the installer. Only regular files count: anything else found
// in their place is removed, never followed.
DownloadOnDisk LookAtInstaller(const boost::filesystem::path& file, const boost::filesystem::path& confirm) {
    DownloadOnDisk disk;
    disk.present = RegularFileOrRemoved(file);
    const bool confirmed = RegularFileOrRemoved(confirm);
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
        if (RegularFileOrRemoved(component.file)) {
            disk.present = true;
            confirmed = RegularFileOrRemoved(ConfirmPathOf(component.file)) && confirmed;
            disk.bytes += FileSize(component.file);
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
