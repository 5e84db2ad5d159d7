#pragma once

#include "core/ProductProgress.h"
#include "model/ProductInfo.h"
#include "model/ProductKey.h"

#include <optional>

namespace Korvane::Updater {

// The engine operations that the update driver uses, one each for the update
// manager's operation of the same name (UpdateManagerEngine forwards them). Each may
// raise the engine's change events before it returns. Message thread only.
class UpdateEngine {
public:
    virtual ~UpdateEngine() = default;

    virtual void AddProduct(const UpdateManager::ProductInfo& info) = 0;
    // Nothing when the product is not in the table.
    virtual std::optional<UpdateManager::ProductProgress> Progress(const UpdateManager::ProductKey& key) const = 0;
    // Resumes the product's download, or with `restart` starts it from zero whatever
    // its status. False when it is not started.
    virtual bool LaunchDownload(const UpdateManager::ProductKey& key, bool restart) = 0;
    // Runs the verified installer, silently or with its own interface. False when the
    // install is refused.
    virtual bool LaunchInstall(const UpdateManager::ProductKey& key, bool silent) = 0;
    // Stops the download and deletes its files.
    virtual void CancelDownload(const UpdateManager::ProductKey& key) = 0;
    // Refreshes the product, asking the server on a thread of its own.
    virtual void RefreshProductInBackground(const UpdateManager::ProductKey& key) = 0;
    // Whether the server's answer to a background refresh is still to be applied.
    virtual bool Refreshing(const UpdateManager::ProductKey& key) const = 0;
    // From now on products are refreshed without asking the server.
    virtual void SetFinishing() = 0;
    // The periodic steps: downloads, installs and background refreshes move on.
    virtual void Update() = 0;
    virtual void ProcessCompletedInstalls() = 0;
};

}  // namespace Korvane::Updater
