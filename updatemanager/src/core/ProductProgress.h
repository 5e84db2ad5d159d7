#pragma once

#include "core/InstallerRoute.h"
#include "model/ProductStatus.h"
#include "release/ReleaseDocument.h"

#include <chrono>
#include <optional>
#include <string>

namespace Korvane::UpdateManager {

// Where one product's update stands, as its owner shows it: a copy, taken on the
// engine's thread, that later steps of the engine do not change.
struct ProductProgress {
    ProductStatus status = ProductStatus::Unknown;
    // How far the download is, from 0 to 1 (of the whole list for a download in
    // components); nothing while the status is none of the download statuses (update
    // needed, waiting, in progress, paused, interrupted).
    std::optional<double> download_fraction;
    // How far the running install is, from 0 to 1; nothing while the install reports
    // no measurable progress.
    std::optional<double> install_fraction;
    // The installer file of the product's install command; empty before it has one.
    std::string installer_file;
    // The version of the release the product is updated to; empty before one is known.
    std::string version;
    // Why the status is Error or DownloadError (None otherwise, and for an error whose
    // reason is not known).
    UpdateFailure failure = UpdateFailure::None;
    // For ServerBusy: how long the server asked not to be asked again.
    std::chrono::seconds server_busy_for{0};
    // Of the last installer run: its exit code when it ended, and whether an installer
    // asked for a restart to finish the install.
    std::optional<int> installer_exit_code;
    bool restart_needed = false;
    // The way the last download launched in this process takes, or took: nothing when
    // none was launched.
    std::optional<RouteKind> download_route;
    // What the last document accepted for the product said, when there was one
    // (ProductDescription): the release's track and where runs report.
    bool document_read = false;
    std::string track;
    std::optional<ReleaseReport> report;
};

}  // namespace Korvane::UpdateManager
