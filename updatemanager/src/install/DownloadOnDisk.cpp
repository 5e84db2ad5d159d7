/*
 * Works out what a download has left on disk: whether something is there, how many bytes, and
 * whether it is confirmed. LookAtDownload picks between a single installer file and a set of
 * components, and both ways leave the final word to CheckConfirmFile. Looking is not free of
 * effects, since that check removes a confirm file that does not match.
 */
#include "install/Installer.h"

#include "FileChecks.h"
#include "install/ConfirmFile.h"

namespace Korvane::UpdateManager {

namespace {

bool IsPending(const InstallerComponent& component) {
    return component.state == ProductStatus::UpdateNeeded || component.state == ProductStatus::InstallerAvailable;
}

DownloadOnDisk LookAtInstaller(const boost::filesystem::path& file, const boost::filesystem::path& confirm,
                               const Digests& expected) {
    DownloadOnDisk disk;
    disk.present = RegularFileOrRemoved(file);
    const bool confirmed = RegularFileOrRemoved(confirm);
    // The check runs only when both files are there; bytes is filled in below even for an
    // unverified file.
    disk.verified = disk.present && confirmed && CheckConfirmFile(file.string(), confirm.string(), expected);
    if (disk.present) {
        disk.bytes = FileSize(file);
    }
    return disk;
}

// Components already confirmed are looked at again together with those still to fetch,
// so that a confirmed download stays available and a lost one is fetched anew.
DownloadOnDisk LookAtComponents(const std::vector<InstallerComponent>& components) {
    DownloadOnDisk disk;
    disk.components = true;
    bool confirmed = true;
    for (const InstallerComponent& component : components) {
        if (!IsPending(component)) {
            continue;
        }
        if (RegularFileOrRemoved(component.file)) {
            disk.present = true;
            // The call stands before the && so that it runs for each pending file present, even
            // after one lacked its confirm file.
            confirmed = RegularFileOrRemoved(ConfirmPathOf(component.file)) && confirmed;
            disk.bytes += FileSize(component.file);
        }
    }
    if (disk.present && confirmed) {
        disk.verified = true;
        for (const InstallerComponent& component : components) {
            if (IsPending(component)) {
                // Called before the result is combined, so one failure does not spare later
                // components their check. A pending component with no file fails here, which keeps
                // a partial set from counting as verified.
                const bool complete = CheckConfirmFile(component.file.string(), ConfirmPathOf(component.file).string(),
                                                       component.digests);
                disk.verified = disk.verified && complete;
            }
        }
    }
    return disk;
}

}  // namespace

DownloadOnDisk Installer::LookAtDownload() const {
    return UseComponents() ? LookAtComponents(components) : LookAtInstaller(installer_file, ConfirmPath(), digests);
}

}  // namespace Korvane::UpdateManager
