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

boost::filesystem::path ConfirmPathOf(const boost::filesystem::path& file) {
    boost::filesystem::path confirm = file;
    confirm += ".confirm";
    return confirm;
}

// What is on disk for the download: whether any of it exists, whether everything that
// exists has a confirm file, and (components) how many bytes exist.
struct DownloadOnDisk {
    bool present = false;
    bool confirmed = true;
    std::uint64_t bytes = 0;
};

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

    const bool componentMode = UseComponents();
    DownloadOnDisk disk;
    bool verified = false;
    if (componentMode) {
        // Components already confirmed are looked at again with those still to fetch,
        // so that a confirmed download stays available and a lost one is fetched anew.
        for (const InstallerComponent& component : components) {
            if (!IsPending(component)) {
                continue;
            }
            try {
                if (boost::filesystem::exists(component.file)) {
                    disk.present = true;
                    disk.confirmed = disk.confirmed && boost::filesystem::exists(ConfirmPathOf(component.file));
                    disk.bytes += FileSize(component.file);
                }
            } catch (const boost::filesystem::filesystem_error& e) {
                Log(kChannel, LOG_WARNING, "Failed to check file existence. (", e.what(), ")");
            }
        }
        if (disk.present && disk.confirmed) {
            verified = true;
            for (InstallerComponent& component : components) {
                if (IsPending(component)) {
                    const bool complete =
                        CheckConfirmFile(component.file.string(), ConfirmPathOf(component.file).string());
                    component.state = complete ? ProductStatus::InstallerAvailable : ProductStatus::UpdateNeeded;
                    verified = verified && complete;
                }
            }
        }
        if (!verified) {
            // The download is (re)started for every pending component; the downloader's
            // results are matched to the components still to fetch.
            for (InstallerComponent& component : components) {
                if (IsPending(component)) {
                    component.state = ProductStatus::UpdateNeeded;
                }
            }
        }
    } else {
        disk.confirmed = false;
        try {
            disk.present = boost::filesystem::exists(installer_file);
            disk.confirmed = boost::filesystem::exists(ConfirmPath());
        } catch (const boost::filesystem::filesystem_error& e) {
            Log(kChannel, LOG_WARNING, "Failed to check file existence. (", e.what(), ")");
        }
        verified = disk.present && disk.confirmed &&
                   CheckConfirmFile(installer_file.string(), ConfirmPath().string());
        if (disk.present) {
            disk.bytes = FileSize(installer_file);
        }
    }

    if (verified) {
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
