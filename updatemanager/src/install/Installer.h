#pragma once

#include "install/CopyableAtomic.h"
#include "install/InstallerComponent.h"
#include "model/InstallerKind.h"
#include "model/ProductKey.h"
#include "model/ProductStatus.h"
#include "platform/NoFollowFile.h"

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// How an install or uninstall run ended.
enum class InstallOutcome {
    NotRun,       // nothing was to be run
    Succeeded,    // the program ended with exit code 0, or the archive was unpacked
    Failed,       // it could not be opened, checked, started or unpacked, or ended otherwise
    FileMissing,  // the file to install was not there (anything else in its place is removed)
};

// What one run of an install command did: its outcome and, in component mode, the
// outcome of each component in the order of `components` (NotRun for those not run).
// `uninstall` tells that the run was the product's uninstaller.
struct InstallReport {
    InstallOutcome outcome = InstallOutcome::NotRun;
    bool uninstall = false;
    std::vector<InstallOutcome> components;
};

// How the installers' exit codes are read: 0 is success; "installed, restart needed"
// (3010, 1641) is success with a restart; "another installation is in progress" (1618)
// is tried again `busy_retries` times, `busy_wait` apart, before it counts as failure.
// Every other code is failure.
constexpr int kInstallerRestartNeeded = 3010;
constexpr int kInstallerRestartStarted = 1641;
constexpr int kInstallerBusy = 1618;

// What is on disk of a product's download: whether any of it exists, how many bytes,
// and whether it passed the confirm-file check; `components` tells that the
// installer's pending components were looked at rather than `installer_file`.
struct DownloadOnDisk {
    bool present = false;
    bool verified = false;
    std::uint64_t bytes = 0;
    bool components = false;
};

// The install command of one product and its live state: what to download and run,
// how far the download is, and the status of the product. `status`,
// `downloaded_bytes` and the components' states are changed only through the
// update manager's ProductUpdate; the install thread works on a copy, which it hands
// back with an InstallReport of its run. The update manager owns it.
class Installer {
public:
    Installer() = default;
    virtual ~Installer() = default;

    bool initialised = false;
    ProductKey key;
    std::string version;  // of the release whose installer `download_url` names
    std::string download_url;
    boost::filesystem::path installer_file;
    boost::filesystem::path uninstaller_file;
    std::uint64_t downloaded_bytes = 0;
    CopyableAtomic<ProductStatus> status{ProductStatus::Error};
    // Why `status` became Error or DownloadError; None since the last download or install
    // was launched. For ServerBusy, how long the server asked not to be asked again.
    UpdateFailure failure = UpdateFailure::None;
    std::chrono::seconds server_busy_for{0};
    bool silent = false;
    // How the installer (and each component's) runs, and its arguments for a silent run
    // when the kind is Custom: both only from the product's release document.
    InstallerKind kind = InstallerKind::Inno;
    std::string silent_arguments;
    std::string extra_argument;    // one more argument for the next installer run only
    std::string extraction_folder; // where archives unpack; empty = the archive's folder
    std::string install_record;    // where the install thread records an install run (InstallRecord); "" for none
    CopyableAtomic<double> install_progress{-1.0};  // negative while not measurable
    std::vector<InstallerComponent> components;
    // Tries of an installer that reports another installation in progress, after its
    // first run, and the wait before each.
    int busy_retries = 3;
    std::chrono::milliseconds busy_wait{30000};
    // The exit code of the last installer run, when it ended; and whether an installer
    // run since the install began (InstallProduct, InstallComponents) asked for a
    // restart (kInstallerRestartNeeded or kInstallerRestartStarted).
    std::optional<int> exit_code;
    bool restart_needed = false;
    // What `installer_file` was verified against (the description's MD5, and its
    // SHA-256 when it gives one); an empty MD5 falls back to the checksum its confirm
    // file records.
    Digests digests;

    // Takes the download target and the product's identity and marks the command
    // initialised; the status is then derived by ProductUpdate::Judge.
    void Init(const std::string& download_url, const boost::filesystem::path& installer_file,
              const boost::filesystem::path& uninstaller_file, const ProductKey& key);

    // Looks at the download on disk: `installer_file` and its confirm file, or in
    // component mode (UseComponents) the files of the components to download or
    // downloaded, which are all verified or none is. Only regular files count:
    // anything else found in their place is removed, never followed; a confirm file
    // that does not match its file is removed too (CheckConfirmFile).
    DownloadOnDisk LookAtDownload() const;

    // Path of the confirm file of `installer_file`.
    boost::filesystem::path ConfirmPath() const;

    // Whether the update is installed component by component: silent, with components,
    // every component downloadable, and at least one component neither to download nor
    // downloaded. Logs an empty component URL once per call.
    bool UseComponents() const;

    // Runs the installer at exactly `path` (narrow text; no extension is tried) as its
    // `kind` asks and waits for it. The command line is the quoted path, then when
    // silent "/VERYSILENT /NORESTART" (Inno), "/S" (Nsis) or `silent_arguments` (Custom),
    // then `extra_argument`, which is emptied afterwards. An Msi package is run as
    // `"<PackageInstallerProgram>" /i "<path>"`, then "/qn /norestart" when silent, then
    // `extra_argument`; it fails where the system has no package installer. The file is
    // opened without following a link and held open until the program has started (a
    // package: until its installer has ended). A program that reports another
    // installation in progress is run again (`busy_retries`, `busy_wait`). True when the
    // program started and ended with exit code 0 or a restart code; `exit_code` and
    // `restart_needed` tell which.
    bool RunInstaller(const std::string& path, bool silent);
    // The same for the program that `program` holds open.
    bool RunInstaller(const Platform::NoFollowFile& program, bool silent);

    // Installs `installer_file`: extracts it when its effective extension is ".zip",
    // runs it otherwise, both from one handle on which its checksum is computed again
    // first (InstallFile). Succeeded or Failed (also when the checksum no longer
    // matches), FileMissing when the file is missing (anything but a regular file found
    // in its place is removed). Install thread only.
    InstallOutcome InstallProduct();

    // Installs every component in state InstallerAvailable in order, each as
    // InstallProduct installs its file, stopping at the first failure (Failed) or
    // missing file (FileMissing); Succeeded when all succeeded. The report holds each
    // component's outcome. Install thread only.
    InstallReport InstallComponents();

    // Unpacks the ZIP archive at `archivePath` below `extraction_folder` (or the
    // archive's folder), keeping its folder structure: first into a fresh folder beside
    // it, whose content is moved into place (replacing what has the same names) only
    // when every entry was unpacked. False, logged, when the archive cannot be opened
    // (no link is followed), or UnpackZip refuses it or any of its entries; the
    // destination is then unchanged.
    bool ExtractArchive(const boost::filesystem::path& archivePath);
    // The same for the archive that `archive` holds open, read from its start.
    bool ExtractArchive(Platform::NoFollowFile& archive);

private:
    // RunInstaller for the file at `path` that `program` holds open (unless it could not
    // be opened).
    bool RunHeld(const std::string& path, const Platform::NoFollowFile& program, bool silent);
    // Opens the verified download `file` without following a link, computes one of
    // its digests again from that handle (the SHA-256 when `expected` has one, else
    // the MD5, an empty one taken from the confirm file) and, when it is the one
    // expected, extracts or runs the file from the same handle. False (logged) when it
    // cannot be opened, does not match or does not install.
    bool InstallFile(const boost::filesystem::path& file, const Digests& expected);
};

// Runs an uninstaller like RunInstaller runs an Inno installer, without an extra
// argument and without holding the file open.
bool RunUninstaller(const std::string& path, bool silent);

}  // namespace Korvane::UpdateManager
