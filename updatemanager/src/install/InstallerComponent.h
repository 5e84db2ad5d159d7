#pragma once

#include "FileChecks.h"
#include "model/ProductStatus.h"

#include <boost/filesystem/path.hpp>

#include <string>

namespace Korvane::UpdateManager {

// One separately downloaded piece of a product update. `state` uses the status values:
// UpdateNeeded to download, InstallerAvailable downloaded and confirmed, UpToDate
// installed, Unknown nothing to do, InstallComplete installed by this command, Error
// failed.
struct InstallerComponent {
    std::string url;                  // download URL; empty means it cannot be downloaded
    boost::filesystem::path file;     // the downloaded file
    ProductStatus state{ProductStatus::Unknown};
    std::string installed_hash;
    std::string expected_hash;
    Digests digests;                  // what the downloaded file was verified against
};

}  // namespace Korvane::UpdateManager
