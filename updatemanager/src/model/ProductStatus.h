#pragma once

#include <cstdint>
#include <string>

namespace Korvane::UpdateManager {

// Where a product stands in its update; also the state of one installer component.
enum class ProductStatus : std::int32_t {
    Unknown = 0,
    UpToDate = 1,
    UpdateNeeded = 2,
    WaitingForOtherDownloads = 3,
    DownloadInProgress = 4,
    DownloadPaused = 5,
    DownloadInterrupted = 6,
    DownloadError = 7,
    InstallerAvailable = 8,
    InstallerStart = 9,
    InstallInProgress = 10,
    InstallComplete = 11,
    UninstallerStart = 12,
    UninstallInProgress = 13,
    UninstallComplete = 14,
    UnsupportedOS = 15,
    Error = 16
};

// Why a product's update ended in the status Error or DownloadError.
enum class UpdateFailure {
    None,
    NoUserFolder,        // there is no per-user folder to download into
    ReleaseRefused,      // the release was refused (signature, expiry, names, sequence)
    DownloadFailed,      // the download broke off for good
    VerificationFailed,  // the downloaded file is not the one the release names
    InstallFailed,       // the installer did not start or ended with a failure code
    ServerBusy,          // the server answered 429 or 503 and asked to be left alone a while
};

// The name shown in logs ("unknown" ... "error"); "<error state unknown>" for a value
// outside 0..16.
std::string StatusName(ProductStatus status);

}  // namespace Korvane::UpdateManager
