/*
 * Hands the driver's operations straight to the update manager and returns its answers unchanged.
 * It keeps no state besides the reference, so order and timing are entirely the callers' concern.
 */
#include "UpdateManagerEngine.h"

namespace Korvane::Updater {

using UpdateManager::ProductKey;

// The manager must outlive this object.
UpdateManagerEngine::UpdateManagerEngine(UpdateManager::UpdateManager& manager) : manager_(manager) {}

void UpdateManagerEngine::AddProduct(const UpdateManager::ProductInfo& info) { manager_.AddProduct(info); }

std::optional<UpdateManager::ProductProgress> UpdateManagerEngine::Progress(const ProductKey& key) const {
    return manager_.Progress(key);
}

bool UpdateManagerEngine::LaunchDownload(const ProductKey& key, bool restart) {
    // The manager takes a set of flags: none means going on with what is there.
    return manager_.LaunchDownload(key, restart ? UpdateManager::kLaunchDownloadRestart : 0);
}

bool UpdateManagerEngine::LaunchInstall(const ProductKey& key, bool silent) {
    // The last two arguments have no counterpart in UpdateEngine, so the driver cannot set them.
    return manager_.LaunchInstall(key, silent, "", "");
}

void UpdateManagerEngine::CancelDownload(const ProductKey& key) { manager_.CancelDownload(key); }

void UpdateManagerEngine::RefreshProductInBackground(const ProductKey& key) {
    manager_.RefreshProductInBackground(key);
}

bool UpdateManagerEngine::Refreshing(const ProductKey& key) const { return manager_.Refreshing(key); }

void UpdateManagerEngine::SetFinishing() { manager_.SetFinishing(); }

void UpdateManagerEngine::Update() { manager_.Update(); }

void UpdateManagerEngine::ProcessCompletedInstalls() { manager_.ProcessCompletedInstalls(); }

}  // namespace Korvane::Updater
