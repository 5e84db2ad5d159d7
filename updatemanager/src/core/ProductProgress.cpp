// The outward view of one product's update: UpdateManager::Progress.
#include "core/UpdateManager.h"

#include <algorithm>

namespace Korvane::UpdateManager {

namespace {

bool IsDownloadStatus(ProductStatus status) {
    switch (status) {
    case ProductStatus::UpdateNeeded:
    case ProductStatus::WaitingForOtherDownloads:
    case ProductStatus::DownloadInProgress:
    case ProductStatus::DownloadPaused:
    case ProductStatus::DownloadInterrupted:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::optional<ProductProgress> UpdateManager::Progress(const ProductKey& key) const {
    const auto found = products.find(key);
    if (found == products.end()) {
        return std::nullopt;
    }
    const ProductEntry& entry = found->second;
    ProductProgress progress;
    progress.status = entry.installer.status;
    // Both conditions are needed: a waiting product may have no downloader yet, and a downloader
    // may still be there once the status has moved on to installing.
    if (IsDownloadStatus(progress.status) && entry.downloader) {
        // The clamp keeps the promised range whatever the downloader reports: 1.02 is shown as
        // 1.0.
        progress.download_fraction = std::clamp(entry.downloader->GetProgress(), 0.0, 1.0);
    }
    // The installer's own measure is a fraction already, negative while not measurable.
    const double installed = entry.installer.install_progress;
    // Zero counts as measurable: 0.0 gives a fraction of 0, a negative value gives none, and 1.3
    // is cut to 1.0.
    if (installed >= 0.0) {
        progress.install_fraction = std::min(installed, 1.0);
    }
    progress.installer_file = entry.installer.installer_file.string();
    progress.version = entry.installer.version;
    // The installer's failure is cleared only when a download or an install is launched, so it can
    // outlast the error it belonged to. Copying it in the two error statuses alone keeps an old
    // reason from showing beside, say, UpToDate.
    if (progress.status == ProductStatus::Error || progress.status == ProductStatus::DownloadError) {
        progress.failure = entry.installer.failure;
        progress.server_busy_for = entry.installer.server_busy_for;
    }
    progress.installer_exit_code = entry.installer.exit_code;
    progress.restart_needed = entry.installer.restart_needed;
    progress.download_route = entry.route_taken;
    progress.document_read = entry.description.document_read;
    progress.track = entry.description.track;
    progress.report = entry.description.report;
    return progress;
}

}  // namespace Korvane::UpdateManager
