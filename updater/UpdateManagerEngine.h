#pragma once

#include "UpdateEngine.h"
#include "core/UpdateManager.h"

namespace Korvane::Updater {

// The update driver's engine: forwards each operation to an update manager, which it
// does not own. Message thread only.
class UpdateManagerEngine : public UpdateEngine {
public:
    explicit UpdateManagerEngine(UpdateManager::UpdateManager& manager);

    void AddProduct(const UpdateManager::ProductInfo& info) override;
    std::optional<UpdateManager::ProductProgress> Progress(const UpdateManager::ProductKey& key) const override;
    bool LaunchDownload(const UpdateManager::ProductKey& key, bool restart) override;
    bool LaunchInstall(const UpdateManager::ProductKey& key, bool silent) override;
    void CancelDownload(const UpdateManager::ProductKey& key) override;
    void RefreshProductInBackground(const UpdateManager::ProductKey& key) override;
    bool Refreshing(const UpdateManager::ProductKey& key) const override;
    void SetFinishing() override;
    void Update() override;
    void ProcessCompletedInstalls() override;

private:
    UpdateManager::UpdateManager& manager_;
};

}  // namespace Korvane::Updater
